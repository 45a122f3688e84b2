/*
 * Wraps one parsed JSON value and converts it on demand, so a value has no fixed type until a
 * caller picks a reader. The readers check the JSON kind before extracting, which turns a mismatch
 * into an empty optional instead of a library exception. Each object owns its own JSON tree, so
 * assigning to one leaves its copies alone.
 */
#include "Platform/UI/InterfaceValue.h"

#include <nlohmann/json.hpp>

#include "Platform/UI/InterfaceValueImpl.h"

namespace platform {

InterfaceValue::InterfaceValue() : impl_(std::make_unique<Impl>()) {}
InterfaceValue::InterfaceValue(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl, which the public header
// only declares.
InterfaceValue::~InterfaceValue() = default;
InterfaceValue::InterfaceValue(const InterfaceValue& o) : impl_(std::make_unique<Impl>(*o.impl_)) {}
InterfaceValue& InterfaceValue::operator=(const InterfaceValue& o) {
    *impl_ = *o.impl_;
    return *this;
}

InterfaceValue InterfaceValue::fromJSON(const std::string& text) {
    auto impl = std::make_unique<Impl>();
    // The false turns off parse exceptions; text such as "[1," comes back as a discarded value,
    // which the next line turns into null.
    impl->value = nlohmann::json::parse(text, nullptr, false);
    if (impl->value.is_discarded()) impl->value = nullptr;
    return InterfaceValue(std::move(impl));
}

bool InterfaceValue::isNull() const { return impl_->value.is_null(); }

std::optional<bool> InterfaceValue::boolean() const {
    if (!impl_->value.is_boolean()) return std::nullopt;
    return impl_->value.get<bool>();
}

std::optional<double> InterfaceValue::number() const {
    if (!impl_->value.is_number()) return std::nullopt;
    return impl_->value.get<double>();
}

std::optional<std::string> InterfaceValue::string() const {
    if (!impl_->value.is_string()) return std::nullopt;
    return impl_->value.get<std::string>();
}

namespace {
// The length must match exactly: [1, 0, 0] is refused as a colour because it has three elements.
bool numbers(const nlohmann::json& v, size_t n) {
    if (!v.is_array() || v.size() != n) return false;
    for (const auto& e : v) {
        if (!e.is_number()) return false;
    }
    return true;
}
}  // namespace

std::optional<Color> InterfaceValue::color() const {
    const auto& v = impl_->value;
    if (!numbers(v, 4)) return std::nullopt;
    return Color{v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), v[3].get<float>()};
}

std::optional<Rect> InterfaceValue::rect() const {
    const auto& v = impl_->value;
    if (!numbers(v, 4)) return std::nullopt;
    return Rect{v[0].get<double>(), v[1].get<double>(), v[2].get<double>(), v[3].get<double>()};
}

std::optional<Font> InterfaceValue::font() const {
    const auto& v = impl_->value;
    if (!v.is_object()) return std::nullopt;
    auto size = [&](const char* key) -> std::optional<double> {
        auto it = v.find(key);
        if (it == v.end() || !it->is_number()) return std::nullopt;
        return it->get<double>();
    };
    // The first usable form wins: {"system": 17, "name": "A", "size": 12} gives the system font at
    // 17. A non-numeric size counts as absent, so {"system": "17"} falls through to the later
    // forms.
    if (auto s = size("system")) return Font::systemFont(*s);
    if (auto s = size("boldSystem")) return Font::boldSystemFont(*s);
    auto name = v.find("name");
    auto s = size("size");
    if (name == v.end() || !name->is_string() || !s) return std::nullopt;
    return Font::named(name->get<std::string>(), *s);
}

std::string InterfaceValue::dump() const { return impl_->value.dump(); }

}  // namespace platform
