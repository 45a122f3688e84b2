#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

namespace {
// The rows of `ctx` that hold ink, as [first, last] runs.
std::vector<std::pair<int, int>> inkedRows(const GraphicsContext& ctx) {
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < ctx.pixelHeight(); ++y) {
        bool any = false;
        for (int x = 0; x < ctx.pixelWidth() && !any; ++x) any = ctx.pixelAt(x, y).alpha > 0;
        if (!any) continue;
        if (!runs.empty() && runs.back().second == y - 1) {
            runs.back().second = y;
        } else {
            runs.emplace_back(y, y);
        }
    }
    return runs;
}

GraphicsContext drawnLabel(const std::string& text, int lines, Rect frame, const Font& font) {
    auto label = std::make_shared<Label>(frame);
    label->setFont(font);
    label->setNumberOfLines(lines);
    label->setText(text);  // natural alignment: each line starts at the same edge, whatever follows it
    return Snapshot::render(*label);
}
}  // namespace

// A text taller than its label shows its lines from the first, as many as the label allows, and the
// block of lines shown is centred.
TEST(Text, LinesBeyondTheLabelAreLeftOutFromTheEndNotClippedFromBothEnds) {
    Font font = assistant();
    const double lineHeight = GraphicsContext::measureText("מעבד", TextStyle{font}).height;
    const struct {
        const char* name;
        std::string text;
        int lines;
        double height;  // of the label, in lines
        std::string expectedFirstLine;
        size_t expectedLines;
    } cases[] = {
        {"one-line label, hard break", "מעבד...\nיש להמתין", 1, 1.0, "מעבד...", 1},
        {"one-line label, tall, hard break", "מעבד...\nיש להמתין", 1, 3.0, "מעבד...", 1},
        {"two-line label, four lines", "שורה א\nשורה ב\nשורה ג\nשורה ד", 2, 2.0, "שורה א", 2},
        {"unlimited lines, room for two", "one\ntwo\nthree\nfour", 0, 2.2, "one", 2},
        {"latin, two of four", "first\nsecond\nthird\nfourth", 2, 4.0, "first", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect frame{0, 0, 240, std::round(c.height * lineHeight)};
        auto ctx = drawnLabel(c.text, c.lines, frame, font);
        auto runs = inkedRows(ctx);
        ASSERT_FALSE(runs.empty());
        EXPECT_GT(runs.front().first, 0) << "the first line is not cut at the top";
        EXPECT_LT(runs.back().second, ctx.pixelHeight() - 1) << "the last line shown is not cut at the bottom";
        const double top = runs.front().first, bottom = runs.back().second;
        EXPECT_NEAR((top + bottom) / 2, frame.height() / 2, lineHeight * 0.35) << "the block is centred";
        EXPECT_LT(bottom - top, (c.expectedLines + 0.1) * lineHeight) << "no more lines than allowed";
        EXPECT_GT(bottom - top, (c.expectedLines - 0.9) * lineHeight);

        // The first line shown is the text's first line: its ink matches that line set alone at the top.
        auto alone = drawnLabel(c.expectedFirstLine, 1, {0, 0, 240, lineHeight}, font);
        auto aloneRuns = inkedRows(alone);
        ASSERT_FALSE(aloneRuns.empty());
        const int shift = runs.front().first - aloneRuns.front().first;
        double diff = 0, total = 0;
        for (int y = aloneRuns.front().first; y <= aloneRuns.front().second; ++y) {
            for (int x = 0; x < 240; ++x) {
                // Only the first line's own columns: the ellipsis may follow it.
                const double a = alone.pixelAt(x, y).alpha;
                if (a == 0) continue;
                total += a;
                diff += std::abs(a - ctx.pixelAt(x, y + shift).alpha);
            }
        }
        EXPECT_LT(diff, 0.25 * total) << "first line shown: " << c.expectedFirstLine;
    }
    auto one = std::make_shared<Label>();
    one->setFont(font);
    one->setText("מעבד...\nיש להמתין");
    EXPECT_NEAR(one->intrinsicContentSize().height, lineHeight, 1) << "one line by default, hard break or not";
}
