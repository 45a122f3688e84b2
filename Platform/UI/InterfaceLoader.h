#pragma once

#include "Platform/Export.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/UI/UIObject.h"

namespace platform {

class Bundle;
class View;

struct PLATFORM_EXPORT InterfaceIssue {
    enum class Kind {
        missingFile,      // no such interface file in the bundle
        malformedFile,    // not JSON, or not the shape of an interface file
        unknownClass,     // a class no one registered: nothing is built
        unknownProperty,  // a property the object's class does not take, or a value of the wrong form
        unknownObject,    // a constraint, outlet or action names an id the file does not define
        missingOutlet,    // the owner declares an outlet the file does not connect
        unknownOutlet,    // the file connects an outlet the owner does not declare
        outletTypeMismatch,
        unknownAction,  // the file names an action the owner does not declare, or a source that sends none
    };
    Kind kind;
    std::string message;
};

// The object an interface file connects to ("File's Owner"): it declares its outlets by key and its
// actions by name. Actions reach the owner only while `actionTarget()` is alive.
class PLATFORM_EXPORT InterfaceOwner {
  public:
    virtual ~InterfaceOwner() = default;

  protected:
    // `slot` must live as long as the owner (a member). The file's object must be a T.
    template <class T>
    void declareOutlet(const std::string& key, std::weak_ptr<T>& slot) {
        outlets_[key] = [&slot](const std::shared_ptr<UIObject>& object) {
            auto typed = std::dynamic_pointer_cast<T>(object);
            if (!typed) return false;
            slot = typed;
            return true;
        };
    }
    void declareAction(const std::string& selector, std::function<void(UIObject* sender)> handler) {
        actions_[selector] = std::move(handler);
    }
    virtual std::weak_ptr<const void> actionTarget() const = 0;

  private:
    friend class InterfaceLoader;
    std::map<std::string, std::function<bool(const std::shared_ptr<UIObject>&)>> outlets_;
    std::map<std::string, std::function<void(UIObject*)>> actions_;
};

struct PLATFORM_EXPORT InterfaceLoadResult {
    std::shared_ptr<View> root;                                // none when nothing could be built
    std::map<std::string, std::shared_ptr<UIObject>> objects;  // by id
    // What the file connects, whether or not the owner takes it: each outlet that names an object, by
    // key, and each action whose source is a button, with its selector.
    std::map<std::string, std::shared_ptr<UIObject>> outlets;
    std::vector<std::pair<std::shared_ptr<UIObject>, std::string>> actions;
    std::vector<InterfaceIssue> issues;
    bool hasIssue(InterfaceIssue::Kind kind) const;
};

// An outlet a screen cannot work without: a view, or, with an action, a button that sends it.
struct PLATFORM_EXPORT InterfaceRequirement {
    std::string outlet;
    std::string action;  // a selector ("btnBackTapped:"), or empty
};

// Builds a view tree from a JSON interface file:
//   {"view": {"id", "class", "properties": {...}, "subviews": [...]},
//    "constraints": [{"id", "first", "attribute", "second", "secondAttribute", "multiplier", "constant"}],
//    "outlets": {"key": "id", ...}, "actions": [{"source": "id", "selector": "name:"}]}
// in this order: every object constructed from the file (its class's FromInterface constructor) and
// put in the tree, the properties set, the constraints made, `awakeFromNib` on every view, the
// outlets connected by key, the actions connected. Problems are reported, never thrown. Main queue.
class PLATFORM_EXPORT InterfaceLoader {
  public:
    using Factory = std::function<std::shared_ptr<View>()>;

    // Thread-safe; a later registration of a name replaces the earlier one. The platform's own classes
    // (View, Label, Button, ImageView, ActivityIndicatorView) are always known.
    static void registerClass(const std::string& name, Factory make);
    template <class T>
    static void registerClass(const std::string& name) {
        registerClass(name, [] { return std::make_shared<T>(FromInterface{}); });
    }

    static InterfaceLoadResult load(const Bundle& bundle, const std::string& name, InterfaceOwner* owner);
    // True when the interface file `name` of `bundle` builds a view tree that connects every outlet
    // of `needed`; otherwise writes one line to standard error, "<who>: interface file <path>: <reasons>",
    // and returns false. The tree is built for the check only. Other outlets may be missing.
    static bool require(const std::string& who, const Bundle& bundle, const std::string& name,
                        const std::vector<InterfaceRequirement>& needed);
    static InterfaceLoadResult loadFromJSON(const std::string& text, InterfaceOwner* owner,
                                            const std::string& fileName = "interface");
};

}  // namespace platform
