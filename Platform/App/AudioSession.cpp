/*
 * Keeps the process's one audio category and its options, which are written together under the
 * mutex but read by separate getters.
 */
#include "Platform/App/AudioSession.h"

namespace platform {

AudioSession& AudioSession::sharedInstance() {
    static AudioSession session;
    return session;
}

std::optional<Error> AudioSession::setCategory(Category category, unsigned options) {
    // A refusal returns before anything is stored, so the previous category and options stay in
    // force.
    if (refuses_) return Error{"NSOSStatusErrorDomain", 560557684, "the audio session refused the category", {}};
    std::lock_guard g(mutex_);
    category_ = category;
    options_ = options;
    return std::nullopt;
}

AudioSession::Category AudioSession::category() const {
    std::lock_guard g(mutex_);
    return category_;
}

unsigned AudioSession::categoryOptions() const {
    std::lock_guard g(mutex_);
    return options_;
}

}  // namespace platform
