/*
 * Builds view trees from JSON and checks the order of construction, the connected outlets and
 * actions, the layout that results and the issues reported for faulty input. Screen declares its
 * outlets and an action, MarkView writes each stage of its setup to a shared journal, and Folder
 * puts the JSON where a Bundle can find it. Tests that need a controller load through
 * Screen::view; the others call InterfaceLoader directly with a null owner and read the root,
 * objects and issues of the result. Some faults stop the whole build, while others are reported
 * and the rest is still built.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Platform/App/Bundle.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/InterfaceLoader.h"
#include "Platform/UI/InterfaceValue.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/ViewController.h"
#include "tests/Platform/UI/Printers.h"

using namespace platform;
using Kind = InterfaceIssue::Kind;

namespace {

// Shared by all tests in this file, so a test that compares it has to clear it first.
std::vector<std::string> journal;

// A custom class as a screen's drawn views are: its own defaults in the file constructor, a property
// of its own, and a reset in awakeFromNib that wins over the file.
class MarkView : public View {
  public:
    // The number comes from a count over the whole process that clearing the journal does not
    // reset, so "construct 1" belongs to the first MarkView made.
    explicit MarkView(FromInterface tag) : View(tag) { journal.push_back("construct " + std::to_string(++made)); }
    // Returning true marks the key as handled. Every other key, frame included, goes on to View,
    // which keeps the inherited properties working. A percentage that is not a number is stored as
    // -1.
    bool setInterfaceProperty(const std::string& key, const InterfaceValue& value) override {
        if (key == "percentage") {
            journal.push_back("property percentage");
            percentage = value.number().value_or(-1);
            return true;
        }
        if (key == "frame") journal.push_back("property frame");
        return View::setInterfaceProperty(key, value);
    }
    void awakeFromNib() override {
        // Records whether the view is already in its tree, which shows that waking comes after the
        // subviews are attached.
        journal.push_back("awake, superview " + std::string(superview() ? "set" : "none"));
        fillColor = Color::clear();
    }
    static inline int made = 0;
    double percentage = 0;
    std::optional<Color> fillColor = Color::black();
};

class Screen : public ViewController {
  public:
    // The names are declared in the constructor, before view() loads the file, so the loader can
    // match the file's outlets against them. declareExtra adds one that kScreen does not connect,
    // for the test of missing outlets.
    Screen(Bundle bundle, bool declareExtra = false) : ViewController("Screen", std::move(bundle)) {
        declareOutlet("mark", mark);
        declareOutlet("lblTitle", lblTitle);
        declareOutlet("lcMarkHeight", lcMarkHeight);
        declareOutlet("btnBack", btnBack);
        if (declareExtra) declareOutlet("cameraView", cameraView);
        // The block holds a plain this, so it may run only while the screen is alive; the first
        // test ends by tapping after the screen is gone.
        declareAction("btnBackTapped:", [this](UIObject* sender) {
            ++taps;
            lastSender = sender;
        });
    }
    void viewDidLoad() override { journal.push_back("viewDidLoad"); }

    // Weak pointers: an outlet does not keep its view or constraint alive, so a test locks it
    // before use, and expired() tells that it was not connected.
    std::weak_ptr<MarkView> mark;
    std::weak_ptr<Label> lblTitle;
    std::weak_ptr<LayoutConstraint> lcMarkHeight;
    std::weak_ptr<Button> btnBack;
    std::weak_ptr<View> cameraView;
    int taps = 0;
    // Kept for comparing addresses only and not to be followed, since it does not hold the sender.
    UIObject* lastSender = nullptr;
};

// The mark is 44 high, twice as wide as high, and 8 below the root's top; the title's top follows
// the mark's bottom. The constraint to the root names no second attribute, and the expected y of 8
// shows that the first one is used for both. Constraints have ids like views, which is how "h" can
// serve as an outlet.
const char* kScreen = R"({
  "view": {"id": "root", "class": "View", "properties": {"backgroundColor": [0, 0, 0, 1]}, "subviews": [
    {"id": "title", "class": "Label", "properties": {"text": "שלום", "textAlignment": "center",
                                                     "textColor": [1, 1, 1, 1], "font": {"system": 22}}},
    {"id": "mark", "class": "MarkView", "properties": {"frame": [0, 0, 10, 10], "percentage": 0.25,
                                                       "backgroundColor": null}},
    {"id": "back", "class": "Button", "properties": {"title": "X", "enabled": true}}
  ]},
  "constraints": [
    {"id": "h", "first": "mark", "attribute": "height", "constant": 44},
    {"first": "mark", "attribute": "width", "second": "mark", "secondAttribute": "height", "multiplier": 2},
    {"first": "mark", "attribute": "top", "second": "root", "constant": 8},
    {"first": "title", "attribute": "top", "second": "mark", "secondAttribute": "bottom"}
  ],
  "outlets": {"mark": "mark", "lblTitle": "title", "lcMarkHeight": "h", "btnBack": "back"},
  "actions": [{"source": "back", "selector": "btnBackTapped:"}]
})";

struct Folder {
    std::filesystem::path path;
    explicit Folder(const std::string& text) {
        // The process id keeps test programs running side by side apart. Within one process the
        // path is always the same, so only one Folder may exist at a time.
        path = std::filesystem::temp_directory_path() / ("ui-loader-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before anything loads it.
        std::ofstream(path / "Screen.json") << text;
    }
    // Deletes the folder with its contents, so the object has to live until the screen has loaded
    // its view.
    ~Folder() { std::filesystem::remove_all(path); }
    Bundle bundle() const { return Bundle(path.string()); }
};

}  // namespace

TEST(InterfaceLoader, BuildsInOrderConnectsOutletsAndActions) {
    // The file names its classes by string, so MarkView has to be registered before the view is
    // loaded.
    InterfaceLoader::registerClass<MarkView>("MarkView");
    journal.clear();
    Folder folder(kScreen);
    auto screen = std::make_shared<Screen>(folder.bundle());
    auto root = screen->view();

    EXPECT_EQ(journal, (std::vector<std::string>{"construct 1", "property frame", "property percentage",
                                                 "awake, superview set", "viewDidLoad"}));
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(screen->interfaceIssues().empty()) << screen->interfaceIssues().front().message;
    ASSERT_EQ(root->subviews().size(), 3u);
    auto mark = screen->mark.lock();
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->superview(), root.get());
    EXPECT_EQ(mark->percentage, 0.25);
    EXPECT_EQ(mark->fillColor, Color::clear()) << "awakeFromNib comes after the properties";
    EXPECT_EQ(screen->lblTitle.lock()->text(), "שלום");

    root->setFrame({0, 0, 320, 480});
    root->layoutIfNeeded();
    // Height 44 gives width 2 * 44 = 88, and the top constraint gives y 8.
    EXPECT_EQ(mark->frame(), (Rect{0, 8, 88, 44}));
    // Changing the constant through the outlet must reach the solved layout: height 20, width 40,
    // and the title at 8 + 20 = 28.
    screen->lcMarkHeight.lock()->setConstant(20);
    root->layoutIfNeeded();
    EXPECT_EQ(mark->frame(), (Rect{0, 8, 40, 20}));
    EXPECT_EQ(screen->lblTitle.lock()->frame().y(), 28) << "the sibling below follows";

    auto back = screen->btnBack.lock();
    EXPECT_TRUE(back->tap());
    EXPECT_EQ(screen->taps, 1);
    EXPECT_EQ(screen->lastSender, back.get());
    back->setEnabled(false);
    EXPECT_FALSE(back->tap());
    back->setEnabled(true);
    back->setHidden(true);
    EXPECT_FALSE(back->tap()) << "a hidden button cannot be tapped";
    EXPECT_EQ(screen->taps, 1);

    back->setHidden(false);
    screen.reset();  // the outlets are weak; the action target is gone
    // back and root are held by local pointers, so the button outlives the screen. The tap still
    // counts as taken although the action has no one left to reach.
    EXPECT_TRUE(back->tap());
}

TEST(InterfaceLoader, MissingAndUnknownOutletsAreReported) {
    InterfaceLoader::registerClass<MarkView>("MarkView");
    std::string text = kScreen;
    // Three faults go in at once: btnBack points to a label, lblNotThere is an outlet the screen
    // does not declare, and lblGone names an object that does not exist.
    text.replace(text.find("\"btnBack\": \"back\""), std::string("\"btnBack\": \"back\"").size(),
                 "\"btnBack\": \"title\", \"lblNotThere\": \"mark\", \"lblGone\": \"nowhere\"");
    Folder folder(text);
    auto screen = std::make_shared<Screen>(folder.bundle(), /*declareExtra=*/true);
    screen->view();
    std::vector<Kind> kinds;
    for (const auto& i : screen->interfaceIssues()) kinds.push_back(i.kind);
    auto has = [&](Kind k) { return std::count(kinds.begin(), kinds.end(), k); };
    EXPECT_EQ(has(Kind::missingOutlet), 2) << "cameraView is declared but not connected; btnBack failed";
    // lblGone is undeclared too, but it is counted under its unknown object below, which leaves
    // lblNotThere as the only unknown outlet.
    EXPECT_EQ(has(Kind::unknownOutlet), 1);
    EXPECT_EQ(has(Kind::unknownObject), 1);
    EXPECT_EQ(has(Kind::outletTypeMismatch), 1) << "a label is no button";
    EXPECT_TRUE(screen->cameraView.expired());
    EXPECT_TRUE(screen->btnBack.expired());
    EXPECT_FALSE(screen->mark.expired()) << "the rest is connected";
}

TEST(InterfaceLoader, UnknownClassOrBadFileBuildsNothing) {
    struct Case {
        std::string text;
        Kind kind;
    };
    std::string unknown = kScreen;
    // 17 is the length of the replaced text, "class": "Button" with its quotes, and has to change
    // along with it.
    unknown.replace(unknown.find("\"class\": \"Button\""), 17, "\"class\": \"NoSuchButton\"");
    // Views nested past the limit: refused, not built by a recursion that runs out of stack.
    std::string deep = R"({"view": )";
    for (int i = 0; i < 30000; ++i) deep += R"({"class": "View", "subviews": [)";
    deep += "{}";
    for (int i = 0; i < 30000; ++i) deep += "]}";
    deep += "}";
    std::string deepest = R"({"view": )";  // at the limit
    // 255 wrapping views and the innermost {} make 256 levels, the most allowed. An object without
    // a class still counts as a view.
    for (int i = 0; i < 255; ++i) deepest += R"({"class": "View", "subviews": [)";
    deepest += "{}";
    for (int i = 0; i < 255; ++i) deepest += "]}";
    deepest += "}";
    const auto tooDeep = InterfaceLoader::loadFromJSON(deep, nullptr, "Case");
    EXPECT_FALSE(tooDeep.root);
    ASSERT_FALSE(tooDeep.issues.empty());
    // The third argument of loadFromJSON comes back as the prefix of the message.
    EXPECT_EQ(tooDeep.issues[0].message, "Case: views nested deeper than 256 levels");
    EXPECT_TRUE(InterfaceLoader::loadFromJSON(deepest, nullptr, "Case").root);

    // The unknown class sits in a subview and still costs the whole tree. The other three are text
    // that is not JSON, a file without a view, and subviews that are not a list.
    const Case cases[] = {
        {unknown, Kind::unknownClass},
        {"{not json", Kind::malformedFile},
        {R"({"outlets": {}})", Kind::malformedFile},
        {R"({"view": {"class": "View", "subviews": 3}})", Kind::malformedFile},
    };
    for (const auto& c : cases) {
        auto result = InterfaceLoader::loadFromJSON(c.text, nullptr, "Case");
        EXPECT_FALSE(result.root) << c.text;
        EXPECT_TRUE(result.hasIssue(c.kind)) << c.text;
        // A failed load must not hand out the objects it had made before it met the fault.
        EXPECT_TRUE(result.objects.empty());
    }
    auto missing = InterfaceLoader::load(Bundle("/nonexistent"), "Screen", nullptr);
    EXPECT_TRUE(missing.hasIssue(Kind::missingFile));
    ASSERT_FALSE(missing.issues.empty());
    // The message has to name the file that was looked for.
    EXPECT_NE(missing.issues[0].message.find("Screen.json"), std::string::npos);

    // A controller whose file cannot be built still gets a (plain) view.
    auto screen = std::make_shared<Screen>(Bundle("/nonexistent"));
    EXPECT_TRUE(screen->view());
    EXPECT_FALSE(screen->interfaceIssues().empty());
}

TEST(InterfaceLoader, MembersOfTheWrongTypeAreReportedNotThrown) {
    auto result = InterfaceLoader::loadFromJSON(
        R"({"view": {"id": 5, "class": "View", "subviews": [{"id": "a", "class": "View"}]},
            "constraints": [{"first": ["a"], "attribute": 3, "multiplier": "x"},
                            {"first": "a", "attribute": "width", "constant": "wide"}],
            "outlets": {"k": 7}, "actions": [{"source": {}, "selector": 1}, 4]})",
        nullptr);
    ASSERT_TRUE(result.root);
    EXPECT_TRUE(result.hasIssue(Kind::unknownObject));
    // The layout pass runs on purpose: constraints read from values of the wrong type must not
    // upset the solver either.
    result.root->setFrame({0, 0, 100, 100});
    result.root->layoutIfNeeded();
    EXPECT_EQ(result.root->subviews()[0]->frame().width(), 0) << "a constant of the wrong type reads as 0";
}

TEST(InterfaceLoader, UnknownPropertiesAndValuesOfTheWrongFormAreReported) {
    auto result = InterfaceLoader::loadFromJSON(
        R"({"view": {"class": "Label", "properties": {"text": 5, "glow": true, "alpha": 0.5,
                                                     "font": {"name": "No Such Face", "size": 12}}}})",
        nullptr);
    ASSERT_TRUE(result.root);
    EXPECT_EQ(result.root->alpha(), 0.5);
    // The three are text given as a number, the unknown key glow, and a font name that is not
    // found. The valid alpha between them is still applied.
    EXPECT_EQ(std::count_if(result.issues.begin(), result.issues.end(),
                            [](const auto& i) { return i.kind == Kind::unknownProperty; }),
              3);
}

// The one inequality a file may state is a least height without a second item.
TEST(InterfaceLoader, OnlyAFixedHeightMayBeALeastOne) {
    auto result = InterfaceLoader::loadFromJSON(
        R"({"view": {"id": "root", "class": "View", "subviews": [{"id": "a", "class": "View"}]},
            "constraints": [{"id": "least", "first": "a", "attribute": "height", "constant": 44,
                             "relation": "greaterThanOrEqual"},
                            {"first": "a", "attribute": "width", "constant": 9, "relation": "greaterThanOrEqual"},
                            {"first": "a", "attribute": "height", "second": "root", "relation": "greaterThanOrEqual"},
                            {"first": "a", "attribute": "top", "second": "root", "relation": "lessThanOrEqual"}]})",
        nullptr);
    ASSERT_TRUE(result.root);
    // Constraints are stored in objects next to the views, so the type has to be recovered by a
    // cast. An id that is missing gives a null pointer, which the assert catches.
    auto least = std::dynamic_pointer_cast<LayoutConstraint>(result.objects["least"]);
    ASSERT_TRUE(least);
    EXPECT_EQ(least->relation(), LayoutRelation::greaterThanOrEqual);
    int malformed = 0;
    for (const auto& i : result.issues) malformed += i.kind == Kind::malformedFile;
    // Refused are the least width, the least height that refers to a second item, and the "at
    // most" relation. That leaves one constraint on the root.
    EXPECT_EQ(malformed, 3);
    EXPECT_EQ(result.root->constraints().size(), 1u);
}
