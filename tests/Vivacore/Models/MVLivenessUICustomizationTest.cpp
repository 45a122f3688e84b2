/*
 * Checks the liveness screen's customization record: its defaults, how written values and copies
 * behave, the raw values of its enums, and the registration of its font. An option has no stored
 * value until it is first read or written; a read stores the default, and a write made earlier
 * takes its place. That is why the order of reads, writes and copies matters in these tests.
 * Records keep their options apart, but font registration is shared by the whole process, so the
 * font test cannot assume that it is the first to create a record.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/App/Bundle.h"
#include "Vivacore/Models/MVLivenessUICustomization.h"

namespace vivacore {
namespace {

constexpr platform::Color kWhite{1, 1, 1, 1};
// The green part is written as the same float division that the last check of the defaults test
// uses, so exact comparison works without a tolerance.
constexpr platform::Color kBlue{0, 80.0f / 255.0f, 1, 1};

// A fresh record's every option: the default on the first read, the same value on the second.
TEST(MVLivenessUICustomization, EachOptionReadsItsDefaultAndKeepsIt) {
    MVLivenessUICustomization c;
    for (int read = 0; read < 2; ++read) {
        SCOPED_TRACE(read);
        EXPECT_EQ(c.instructionsPosition(), MVInstructionsPosition::top);
        // Stops the test when there is no font, since the next two lines dereference the optional.
        ASSERT_TRUE(c.instructionsFont());
        EXPECT_EQ(c.instructionsFont()->fontName(), "Assistant-SemiBold");
        EXPECT_EQ(c.instructionsFont()->pointSize(), 20.0);
        EXPECT_EQ(c.instructionsUnderlineColor(), kWhite);
        EXPECT_EQ(c.backArrowShape(), MVBackArrowShape::head);
        EXPECT_EQ(c.backArrowSide(), MVSide::right);
        EXPECT_EQ(c.backArrowColor(), kWhite);
        EXPECT_EQ(c.successSignColor(), kWhite);
        EXPECT_EQ(c.successSignBackgroundColor(), kBlue);
        EXPECT_EQ(c.directionSignColor(), kBlue);
        EXPECT_EQ(c.directionSignShape(), MVDirectionSignShape::arrow);
        EXPECT_EQ(c.lookAtCenterText(), "יש לכוון את המכשיר מול הפנים");
        EXPECT_EQ(c.lookLeftText(), "יש להטות את הראש מעט שמאלה");
        EXPECT_EQ(c.lookRightText(), "יש להטות את הראש מעט ימינה");
        // The same text as lookAtCenterText, yet a separate option; the next test writes one and
        // checks that the other keeps its default.
        EXPECT_EQ(c.initialAlignFaceText(), "יש לכוון את המכשיר מול הפנים");
        EXPECT_EQ(c.ongoingAlignFaceText(), "יש לכוון את המכשיר מול חזית הפנים");
        EXPECT_EQ(c.comeCloserText(), "רחוק מדי");
        EXPECT_EQ(c.getFurtherText(), "קרוב מדי");
        EXPECT_EQ(c.multipleFacesFoundText(), "יש לוודא שאין עוד פנים ברקע");
        EXPECT_EQ(c.sessionEndedSuccessfullyText(), "מעולה! סיימנו");
        EXPECT_EQ(c.processingDataText(), "מעבד...\nיש להמתין");
        EXPECT_EQ(c.loaderColor(), kWhite);
        EXPECT_FALSE(c.displayBackCamera());
    }
    // The texts' UTF-8 lengths, which pin every character.
    EXPECT_EQ(c.lookAtCenterText().size(), 51u);
    EXPECT_EQ(c.ongoingAlignFaceText().size(), 60u);
    EXPECT_EQ(c.multipleFacesFoundText().size(), 49u);
    EXPECT_EQ(c.sessionEndedSuccessfullyText().size(), 24u);
    // Sizes are in bytes: a Hebrew letter takes two, a blank, dot or newline one. Here four
    // letters (8), three dots (3), the newline (1), two letters (4), a blank (1) and six letters
    // (12) give 29.
    EXPECT_EQ(c.processingDataText().size(), 29u);
    const std::string processing = c.processingDataText();
    EXPECT_EQ(std::count(processing.begin(), processing.end(), '\n'), 1);
    EXPECT_EQ(c.successSignBackgroundColor().green, 80.0f / 255.0f);
}

TEST(MVLivenessUICustomization, AWriteBeforeAnyReadWinsAndTwinTextsAreSeparate) {
    MVLivenessUICustomization c;
    // Nothing has been read yet, so this also proves that the first read does not put the default
    // over a value already written.
    c.setInitialAlignFaceText("align");
    c.setBackArrowSide(MVSide::left);
    c.setDisplayBackCamera(true);
    // An absent font is a legal value, so the record has to tell "never set" from "set to none";
    // an empty optional alone cannot serve as the mark for both.
    c.setInstructionsFont(std::nullopt);
    EXPECT_EQ(c.initialAlignFaceText(), "align");
    EXPECT_EQ(c.lookAtCenterText(), "יש לכוון את המכשיר מול הפנים") << "its twin keeps its default";
    EXPECT_EQ(c.backArrowSide(), MVSide::left);
    EXPECT_TRUE(c.displayBackCamera());
    EXPECT_FALSE(c.instructionsFont()) << "a written no-font is kept, not replaced by the default";
    // An in-place change completes the read first.
    c.setLookLeftText(c.lookLeftText() + "!");
    EXPECT_EQ(c.lookLeftText(), "יש להטות את הראש מעט שמאלה!");
}

TEST(MVLivenessUICustomization, ACopyTakenBeforeTheFirstReadStaysEmpty) {
    MVLivenessUICustomization a;
    // Nothing has been read from a, so the copy takes over no stored defaults and each record
    // fills in its own later.
    MVLivenessUICustomization b = a;
    a.setLookRightText("only a");                                // a write into one copy...
    EXPECT_EQ(b.lookRightText(), "יש להטות את הראש מעט ימינה");  // ...leaves the other to its default
    EXPECT_EQ(a.backArrowColor(), b.backArrowColor());
    // b's reads stored its defaults in b alone: a's later write there does not show in b.
    a.setBackArrowColor({1, 0, 0, 1});
    EXPECT_EQ(b.backArrowColor(), kWhite);
}

TEST(MVLivenessUICustomizationEnums, RawValuesInCaseOrderAndNoneOtherwise) {
    EXPECT_EQ(rawValue(MVSide::left), 0);
    EXPECT_EQ(rawValue(MVSide::right), 1);
    EXPECT_EQ(rawValue(MVInstructionsPosition::bottom), 1);
    EXPECT_EQ(rawValue(MVBackArrowShape::headAndTail), 1);
    EXPECT_EQ(rawValue(MVDirectionSignShape::triangle), 1);
    EXPECT_EQ(fromRawValue<MVSide>(1), MVSide::right);
    EXPECT_EQ(fromRawValue<MVInstructionsPosition>(0), MVInstructionsPosition::top);
    EXPECT_EQ(fromRawValue<MVBackArrowShape>(1), MVBackArrowShape::headAndTail);
    EXPECT_EQ(fromRawValue<MVDirectionSignShape>(0), MVDirectionSignShape::arrow);
    // The values just outside the valid range of 0 to 1, one on each side; both must give an empty
    // result rather than an enum holding an unnamed value.
    for (int raw : {2, -1}) {
        EXPECT_FALSE(fromRawValue<MVSide>(raw));
        EXPECT_FALSE(fromRawValue<MVInstructionsPosition>(raw));
        EXPECT_FALSE(fromRawValue<MVBackArrowShape>(raw));
        EXPECT_FALSE(fromRawValue<MVDirectionSignShape>(raw));
    }
    EXPECT_NE(std::hash<MVSide>()(MVSide::left), std::hash<MVSide>()(MVSide::right));
}

// The font is registered by the first record of the process; later records are refused silently.
TEST(MVLivenessUICustomization, TheFontIsRegisteredOncePerProcess) {
    // Must come before the generation is read. If this test runs alone, this record performs the
    // registration; after other tests it is already done. Either way the number is settled before
    // the next two records are made.
    MVLivenessUICustomization first;
    const auto generation = platform::Font::registrationGeneration();
    MVLivenessUICustomization second, third;
    EXPECT_EQ(platform::Font::registrationGeneration(), generation);
    // A record whose own registration was refused still finds the font, because the earlier
    // registration serves the whole process.
    EXPECT_TRUE(second.instructionsFont());
}

}  // namespace
}  // namespace vivacore
