/*
 * Turns a JSON interface file into a tree of views, connects it to an owner and gathers the
 * problems met on the way in the result. The steps depend on their order: views are built first,
 * then come properties, constraints, the awake calls, outlets and actions. A fault in the view
 * tree ends the load without a root, while a later fault adds an issue and skips just that entry.
 * Ids of views and constraints share one map, in which the later steps look up names. The class
 * registry is shared by all loads and guarded by a mutex.
 */
#include "Platform/UI/InterfaceLoader.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "Platform/App/Bundle.h"
#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/InterfaceValueImpl.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/View.h"

namespace platform {

namespace {

using json = nlohmann::json;
using Kind = InterfaceIssue::Kind;

// Made at first use, as is the registry, so a class can be registered even while static objects of
// another file are being initialised.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

// Callers must hold registryMutex for as long as they use the reference.
std::map<std::string, InterfaceLoader::Factory>& registry() {
    static std::map<std::string, InterfaceLoader::Factory> classes = [] {
        std::map<std::string, InterfaceLoader::Factory> c;
        c["View"] = [] { return std::make_shared<View>(FromInterface{}); };
        c["Label"] = [] { return std::make_shared<Label>(FromInterface{}); };
        c["Button"] = [] { return std::make_shared<Button>(FromInterface{}); };
        c["ImageView"] = [] { return std::make_shared<ImageView>(FromInterface{}); };
        c["ActivityIndicatorView"] = [] { return std::make_shared<ActivityIndicatorView>(FromInterface{}); };
        return c;
    }();
    return classes;
}

// Returns a copy, so the factory runs after the lock is released. A factory that loads another
// interface or registers a class therefore does not deadlock on the mutex.
InterfaceLoader::Factory factoryFor(const std::string& name) {
    std::lock_guard g(registryMutex());
    auto it = registry().find(name);
    return it == registry().end() ? nullptr : it->second;
}

std::optional<LayoutAttribute> attributeNamed(const std::string& s) {
    static const std::map<std::string, LayoutAttribute> names = {
        {"left", LayoutAttribute::left},       {"right", LayoutAttribute::right},
        {"top", LayoutAttribute::top},         {"bottom", LayoutAttribute::bottom},
        {"leading", LayoutAttribute::leading}, {"trailing", LayoutAttribute::trailing},
        {"width", LayoutAttribute::width},     {"height", LayoutAttribute::height},
        {"centerX", LayoutAttribute::centerX}, {"centerY", LayoutAttribute::centerY}};
    auto it = names.find(s);
    if (it == names.end()) return std::nullopt;
    return it->second;
}

// Members of a possibly malformed object: a missing member or one of another type reads as `fallback`.
std::string textOf(const json& object, const char* key, const std::string& fallback = {}) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

double numberOf(const json& object, const char* key, double fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}

// Gives null for a missing member, so a missing name and an explicit null are treated alike by the
// callers.
json memberOf(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() ? *it : json();
}

// One view built from the file. `node` points into the parsed JSON, which has to stay alive and
// unchanged while the builder uses it. `id` is empty when the file gives none.
struct Built {
    std::shared_ptr<View> view;
    const json* node;
    std::string id;
};

// Far beyond any screen's tree.
constexpr int kMaxViewNesting = 256;

// Holds the state of one load and writes straight into the caller's result, which must outlive it.
// construct has to come first: it fills `built_`, which the property and awake passes then walk as
// a flat list.
class Builder {
  public:
    Builder(std::string file, InterfaceLoadResult& result) : file_(std::move(file)), result_(result) {}

    // InterfaceLoader::require strips this "file: " prefix again, so the two must change together.
    void issue(Kind kind, const std::string& message) { result_.issues.push_back({kind, file_ + ": " + message}); }

    // Constructs the node and its subviews, depth first, in file order. False on an unknown class,
    // or on views nested past the limit (the building recurses).
    bool construct(const json& node, View* parent, int depth = 1) {
        if (!node.is_object()) {
            issue(Kind::malformedFile, "a view is not an object");
            return false;
        }
        // The root is at depth 1, so 256 levels are accepted and the 257th is refused.
        if (depth > kMaxViewNesting) {
            std::string message = "views nested deeper than ";
            message += std::to_string(kMaxViewNesting);
            issue(Kind::malformedFile, message + " levels");
            return false;
        }
        // A node with no class, or with one that is not a string, becomes a plain View.
        std::string cls = textOf(node, "class", "View");
        auto make = factoryFor(cls);
        if (!make) {
            issue(Kind::unknownClass, "unknown class \"" + cls + "\"");
            return false;
        }
        auto view = make();
        if (!view) {
            issue(Kind::unknownClass, "class \"" + cls + "\" made no view");
            return false;
        }
        std::string id = textOf(node, "id");
        if (!id.empty()) {
            // A repeated id is reported but does not stop the load; the later view takes over the
            // id.
            if (result_.objects.count(id)) issue(Kind::malformedFile, "id \"" + id + "\" is used twice");
            result_.objects[id] = view;
        }
        // Recorded before the subviews are built, so the root is at the front and each parent
        // comes before its children.
        built_.push_back({view, &node, id});
        if (parent) parent->addSubview(view);
        if (auto it = node.find("subviews"); it != node.end()) {
            if (!it->is_array()) {
                issue(Kind::malformedFile, "\"subviews\" is not a list");
                return false;
            }
            for (const auto& child : *it) {
                // One bad child fails the whole tree, since the false is passed up through every
                // level.
                if (!construct(child, view.get(), depth + 1)) return false;
            }
        }
        return true;
    }

    // Properties that are missing or not an object are skipped without an issue. A view answers
    // false for a key or value it does not take; that is reported with the value and the remaining
    // properties are still applied.
    void applyProperties() {
        for (const auto& b : built_) {
            auto it = b.node->find("properties");
            if (it == b.node->end() || !it->is_object()) continue;
            // nlohmann::json keeps object members sorted by key, so properties are set in that
            // order and not in the order of the file.
            for (const auto& [key, value] : it->items()) {
                auto impl = std::make_unique<InterfaceValue::Impl>();
                impl->value = value;
                if (!b.view->setInterfaceProperty(key, InterfaceValue(std::move(impl)))) {
                    issue(Kind::unknownProperty,
                          "property \"" + key + "\" of \"" + describe(b) + "\" was not set from " + value.dump());
                }
            }
        }
    }

    // A null name returns null without an issue, which lets callers treat a name as optional. A
    // name that is not a string is looked up by its JSON text, so the number 12 finds the id "12".
    // An id that belongs to a constraint counts as not found, because the cast to View fails.
    std::shared_ptr<View> viewNamed(const json& value, const std::string& what) {
        if (value.is_null()) return nullptr;
        std::string id = value.is_string() ? value.get<std::string>() : value.dump();
        auto it = result_.objects.find(id);
        auto view = it == result_.objects.end() ? nullptr : std::dynamic_pointer_cast<View>(it->second);
        if (!view) issue(Kind::unknownObject, what + " names no view \"" + id + "\"");
        return view;
    }

    void makeConstraints(const json& list) {
        if (!list.is_array()) return issue(Kind::malformedFile, "\"constraints\" is not a list");
        for (const auto& c : list) {
            if (!c.is_object()) {
                issue(Kind::malformedFile, "a constraint is not an object");
                continue;
            }
            std::string id = textOf(c, "id");
            std::string label = id.empty() ? "a constraint" : "constraint \"" + id + "\"";
            auto first = viewNamed(memberOf(c, "first"), label);
            auto attribute = attributeNamed(textOf(c, "attribute"));
            json secondName = memberOf(c, "second");
            auto second = secondName.is_null() ? nullptr : viewNamed(secondName, label);
            // Falls back to the first attribute, so "top" with a second view and nothing more
            // lines up top with top.
            auto secondAttribute = attributeNamed(textOf(c, "secondAttribute", textOf(c, "attribute")));
            // Having no second item is valid and leaves just the constant. Having one that cannot
            // be resolved is not: the constraint is dropped rather than turned into a fixed one.
            if (!first || !attribute || (!secondName.is_null() && (!second || !secondAttribute))) {
                // viewNamed has already reported a name it could not find, so only the attribute
                // is left to report.
                if (first && !attribute) issue(Kind::malformedFile, label + " has no known attribute");
                continue;
            }
            double multiplier = numberOf(c, "multiplier", 1.0);
            double constant = numberOf(c, "constant", 0.0);
            // The one inequality: a least height, which the view's content may raise.
            const std::string relation = textOf(c, "relation", "equal");
            const bool leastHeight = relation == "greaterThanOrEqual";
            // A relation of "greaterThanOrEqual" on "height" with constant 44 and no second view
            // passes. The same relation on "width", or with a second view, is reported and
            // skipped.
            if ((relation != "equal" && !leastHeight) ||
                (leastHeight && (second || *attribute != LayoutAttribute::height))) {
                issue(Kind::malformedFile,
                      label + " has a relation other than \"equal\" or a fixed \"greaterThanOrEqual\" height");
                continue;
            }
            auto constraint =
                second
                    ? LayoutConstraint::make(first, *attribute, second, *secondAttribute, multiplier, constant)
                    : LayoutConstraint::make(first, *attribute, constant,
                                             leastHeight ? LayoutRelation::greaterThanOrEqual : LayoutRelation::equal);
            // Held by the view in whose subviews it places the first item.
            View* holder = first->superview() ? first->superview() : first.get();
            // The root has no superview, so it holds constraints on itself.
            holder->addConstraint(constraint);
            // Sharing the id map with views lets an outlet name a constraint.
            if (!id.empty()) result_.objects[id] = constraint;
        }
    }

    // Runs parents before their subviews. Properties and constraints are in place by now, but
    // outlets and actions are not connected yet, so an override cannot count on them.
    void awake() {
        for (const auto& b : built_) b.view->awakeFromNib();
    }

    static std::string describe(const Built& b) { return b.id.empty() ? textOf(*b.node, "class", "View") : b.id; }

    std::vector<Built> built_;

  private:
    std::string file_;
    InterfaceLoadResult& result_;
};

}  // namespace

bool InterfaceLoadResult::hasIssue(InterfaceIssue::Kind kind) const {
    for (const auto& i : issues) {
        if (i.kind == kind) return true;
    }
    return false;
}

// The built-in classes are in the registry before the first registration, so registering one of
// their names replaces it for later loads.
void InterfaceLoader::registerClass(const std::string& name, Factory make) {
    std::lock_guard g(registryMutex());
    registry()[name] = std::move(make);
}

InterfaceLoadResult InterfaceLoader::load(const Bundle& bundle, const std::string& name, InterfaceOwner* owner) {
    PLATFORM_DCHECK_ON(mainQueue());
    auto text = bundle.contentsOfResource(name, "json");
    if (!text) {
        InterfaceLoadResult result;
        result.issues.push_back({Kind::missingFile, "no interface file \"" + name + ".json\" in " + bundle.path()});
        return result;
    }
    // The resource name becomes the prefix of each issue message.
    return loadFromJSON(*text, owner, name);
}

// Checks that an interface file offers what the caller needs, and prints the reasons on one line
// of standard error if not. It loads with no owner, so outlets and actions in a good file raise
// issues as well. For that reason issues count only when there is no root; otherwise the outlets
// and actions found are compared with `needed`.
bool InterfaceLoader::require(const std::string& who, const Bundle& bundle, const std::string& name,
                              const std::vector<InterfaceRequirement>& needed) {
    const InterfaceLoadResult result = load(bundle, name, nullptr);
    if (result.hasIssue(Kind::missingFile)) {
        std::cerr << who << ": " << result.issues.front().message << std::endl;
        return false;
    }
    std::string reasons;
    const auto add = [&reasons](const std::string& reason) { reasons += (reasons.empty() ? "" : "; ") + reason; };
    if (!result.root) {
        // The messages begin with the file's name, which the line gives once.
        for (const auto& issue : result.issues) {
            // rfind with position 0 tests for a prefix. For the name "main", "main: unknown class"
            // is shortened by 4 + 2 characters to "unknown class".
            add(issue.message.rfind(name + ": ", 0) == 0 ? issue.message.substr(name.size() + 2) : issue.message);
        }
    } else {
        // An empty action asks for the view alone. Otherwise some entry in the result's actions
        // must pair this very object with the same selector.
        for (const auto& [outlet, action] : needed) {
            const auto it = result.outlets.find(outlet);
            // An outlet can also name a constraint, which does not count as a view.
            const bool isView = it != result.outlets.end() && std::dynamic_pointer_cast<View>(it->second);
            if (!isView) {
                add("no view for outlet \"" + outlet + "\"");
            } else if (!action.empty() && std::find(result.actions.begin(), result.actions.end(),
                                                    std::pair{it->second, action}) == result.actions.end()) {
                add("outlet \"" + outlet + "\" sends no \"" + action + "\"");
            }
        }
    }
    if (reasons.empty()) return true;
    std::cerr << who << ": interface file " << bundle.path() << "/" << name << ".json: " << reasons << std::endl;
    return false;
}

InterfaceLoadResult InterfaceLoader::loadFromJSON(const std::string& text, InterfaceOwner* owner,
                                                  const std::string& fileName) {
    InterfaceLoadResult result;
    Builder builder(fileName, result);
    // With exceptions turned off, bad syntax gives a discarded value, tested next, instead of
    // throwing.
    json file = json::parse(text, nullptr, false);
    if (file.is_discarded() || !file.is_object() || !file.contains("view")) {
        builder.issue(Kind::malformedFile, "not an interface file (a JSON object with a \"view\")");
        return result;
    }
    if (!builder.construct(file["view"], nullptr)) {
        // Drops the views built before the failure, so a failed load hands out neither a root nor
        // stray objects.
        result.objects.clear();
        return result;
    }
    result.root = builder.built_.front().view;
    builder.applyProperties();
    if (auto it = file.find("constraints"); it != file.end()) builder.makeConstraints(*it);
    builder.awake();

    // Outlets by key.
    std::map<std::string, bool> connected;
    // Starts with every outlet the owner declares as unconnected; those still false after the loop
    // are reported.
    if (owner) {
        for (const auto& [key, setter] : owner->outlets_) connected[key] = false;
    }
    if (auto it = file.find("outlets"); it != file.end() && it->is_object()) {
        for (const auto& [key, idValue] : it->items()) {
            std::string id = idValue.is_string() ? idValue.get<std::string>() : idValue.dump();
            auto object = result.objects.find(id);
            if (object == result.objects.end()) {
                builder.issue(Kind::unknownObject, "outlet \"" + key + "\" names no object \"" + id + "\"");
                continue;
            }
            // Recorded before the owner is consulted, because require loads without an owner and
            // reads the outlets from here.
            result.outlets[key] = object->second;
            // With no owner, an empty iterator of the same type fills in. It is not compared,
            // since the next test checks the owner first.
            auto setter = owner ? owner->outlets_.find(key) : decltype(owner->outlets_.end()){};
            if (!owner || setter == owner->outlets_.end()) {
                builder.issue(Kind::unknownOutlet, "the owner has no outlet \"" + key + "\"");
                continue;
            }
            // The setter returns false when the object is not of a type it can hold. The outlet
            // then stays unconnected and is reported a second time as missing.
            if (!setter->second(object->second)) {
                builder.issue(Kind::outletTypeMismatch, "outlet \"" + key + "\" cannot hold \"" + id + "\"");
                continue;
            }
            connected[key] = true;
        }
    }
    for (const auto& [key, done] : connected) {
        if (!done) builder.issue(Kind::missingOutlet, "outlet \"" + key + "\" is not connected");
    }

    // Actions: a button's tap sends the owner's action while the owner's target lives.
    if (auto it = file.find("actions"); it != file.end() && it->is_array()) {
        for (const auto& a : *it) {
            std::string selector = a.is_object() ? textOf(a, "selector") : "";
            auto source =
                a.is_object() ? builder.viewNamed(memberOf(a, "source"), "action \"" + selector + "\"") : nullptr;
            // An entry that is not an object gets here with no source and is skipped without an
            // issue.
            if (!source) continue;
            auto button = std::dynamic_pointer_cast<Button>(source);
            // Like outlets, actions are recorded even with no owner, for require to check. Only a
            // Button can be a source.
            if (button) result.actions.emplace_back(button, selector);
            auto handler = owner ? owner->actions_.find(selector) : decltype(owner->actions_.end()){};
            if (!button || !owner || handler == owner->actions_.end()) {
                builder.issue(Kind::unknownAction, "action \"" + selector + "\" cannot be connected");
                continue;
            }
            // Copied so that the button's closure holds the handler itself and not a reference
            // into the owner's map.
            auto action = handler->second;
            button->addTarget(owner->actionTarget(), [action](Button& sender) { action(&sender); });
        }
    }
    return result;
}

}  // namespace platform
