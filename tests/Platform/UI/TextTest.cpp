#include <gtest/gtest.h>

#include <string>

#include "Platform/UI/Font.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Snapshot.h"

using namespace platform;

namespace {

const std::string kFontFile = std::string(MV_SOURCE_DIR) + "/Vivacore/Resources/Assistant-SemiBold.ttf";

Font assistant() {
    Font::registerFontFile(kFontFile);  // once per process; later calls are refused
    auto font = Font::named("Assistant-SemiBold", 20);
    EXPECT_TRUE(font.has_value());
    return font.value_or(Font::systemFont(20));
}

// Ink per pixel column between x0 and x1 (alpha sums), for comparing two renderings.
double columnDifference(const GraphicsContext& a, const GraphicsContext& b, int x0, int x1) {
    double d = 0;
    for (int x = x0; x < x1; ++x) {
        for (int y = 0; y < a.pixelHeight(); ++y) d += std::abs(a.pixelAt(x, y).alpha - b.pixelAt(x, y).alpha);
    }
    return d;
}

double ink(const GraphicsContext& a, int x0, int x1) {
    double sum = 0;
    for (int x = x0; x < x1; ++x) {
        for (int y = 0; y < a.pixelHeight(); ++y) sum += a.pixelAt(x, y).alpha;
    }
    return sum;
}

GraphicsContext labelled(const std::string& text, const Font& font, TextAlignment alignment) {
    auto label = std::make_shared<Label>(Rect{0, 0, 300, 40});
    label->setText(text);
    label->setFont(font);
    label->setTextAlignment(alignment);
    return Snapshot::render(*label);
}

}  // namespace

TEST(Text, FontFileRegistersForTheProcessOnce) {
    EXPECT_FALSE(Font::registerFontFile("/nonexistent/font.ttf"));
    EXPECT_FALSE(Font::registerFontFile(std::string(MV_SOURCE_DIR) + "/CMakeLists.txt")) << "not a font";
    Font font = assistant();
    EXPECT_EQ(font.fontName(), "Assistant-SemiBold");
    EXPECT_EQ(font.weight(), 600);
    EXPECT_EQ(font.pointSize(), 20);
    EXPECT_FALSE(Font::registerFontFile(kFontFile)) << "already registered";
    EXPECT_FALSE(Font::named("No Such Face Anywhere", 20).has_value());
    EXPECT_TRUE(Font::named("DejaVu Sans", 12).has_value());

    // The registered face is the one text is set in: its metrics differ from the system font's.
    TextStyle inAssistant{font}, inSystem{Font::systemFont(20)};
    const std::string word = "מעולה";
    EXPECT_NE(GraphicsContext::measureText(word, inAssistant).width,
              GraphicsContext::measureText(word, inSystem).width);
}

TEST(Text, HebrewIsSetRightToLeft) {
    Font font = assistant();
    const std::string first = "מעולה", second = "סיימנו";  // logical order: first word, then second
    // Natural alignment puts a Hebrew line on the right.
    auto natural = labelled(first + " " + second, font, TextAlignment::natural);
    EXPECT_EQ(ink(natural, 0, 150), 0);
    EXPECT_GT(ink(natural, 150, 300), 0);

    // Set from the left edge, the second word comes first (leftmost): the left part of the line matches
    // the second word set alone, not the first.
    auto line = labelled(first + " " + second, font, TextAlignment::left);
    auto secondAlone = labelled(second, font, TextAlignment::left);
    auto firstAlone = labelled(first, font, TextAlignment::left);
    int width = static_cast<int>(GraphicsContext::measureText(second, TextStyle{font}).width) - 1;
    ASSERT_GT(width, 20);
    EXPECT_LT(columnDifference(line, secondAlone, 0, width), 1.0);
    EXPECT_GT(columnDifference(line, firstAlone, 0, width), 20.0);
}

TEST(Text, LabelLinesAlignmentAndUnderline) {
    auto label = std::make_shared<Label>(Rect{0, 0, 120, 200});
    label->setText("one two three four five six seven eight nine ten");
    Size oneLine = label->intrinsicContentSize();
    label->setNumberOfLines(0);
    Size wrapped = label->intrinsicContentSize();
    EXPECT_LE(wrapped.width, 120);
    EXPECT_GT(wrapped.height, 2 * oneLine.height);

    auto plain = std::make_shared<Label>(Rect{0, 0, 100, 30});
    plain->setText("abc");
    plain->setTextAlignment(TextAlignment::center);
    auto underlined = std::make_shared<Label>(Rect{0, 0, 100, 30});
    underlined->setAttributedText(AttributedString{"abc", UnderlineStyle::single});
    underlined->setTextAlignment(TextAlignment::center);
    auto a = Snapshot::render(*plain), b = Snapshot::render(*underlined);
    EXPECT_EQ(ink(a, 0, 30), 0) << "centred";
    EXPECT_GT(ink(b, 0, 100), ink(a, 0, 100)) << "the underline adds ink";
    underlined->setText("abc");
    EXPECT_EQ(underlined->attributedText()->underline, UnderlineStyle::none) << "a plain text drops the attributes";
}
