// A job for an SDK stand-in's thread: any callable that takes nothing. One as small as the stand-ins'
// own completions is kept inside the job, so that a request made in the middle of a run (a banner, two
// minutes in) schedules its outcome without allocating; a larger one is kept on the heap. Move-only.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace sdk {

class InlineJob {
  public:
    // Room for a shared pointer, a few numbers and a pair of std::functions.
    static constexpr size_t kInlineBytes = 96;

    template <class F>
    static constexpr bool kKeptInline = sizeof(F) <= kInlineBytes && alignof(F) <= alignof(std::max_align_t) &&
                                        std::is_nothrow_move_constructible_v<F>;

    InlineJob() = default;
    template <class F, class Fn = std::decay_t<F>,
              class = std::enable_if_t<!std::is_same_v<Fn, InlineJob> && std::is_invocable_v<Fn&>>>
    InlineJob(F&& f) { // NOLINT: made from lambdas where a job is wanted
        if constexpr (kKeptInline<Fn>) {
            ::new (static_cast<void*>(room_)) Fn(std::forward<F>(f));
            ops_ = &kInlineOps<Fn>;
        } else {
            ::new (static_cast<void*>(room_)) Fn*(new Fn(std::forward<F>(f)));
            ops_ = &kHeapOps<Fn>;
        }
    }
    InlineJob(InlineJob&& other) noexcept { take(other); }
    InlineJob& operator=(InlineJob&& other) noexcept {
        if (this != &other) {
            reset();
            take(other);
        }
        return *this;
    }
    InlineJob& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }
    InlineJob(const InlineJob&) = delete;
    InlineJob& operator=(const InlineJob&) = delete;
    ~InlineJob() { reset(); }

    explicit operator bool() const { return ops_ != nullptr; }
    void operator()() { ops_->call(room_); }

  private:
    struct Ops {
        void (*call)(void* room);
        void (*move)(void* from, void* to) noexcept; // leaves `from` destroyed
        void (*destroy)(void* room) noexcept;
    };
    template <class Fn>
    static constexpr Ops kInlineOps = {
        [](void* room) { (*static_cast<Fn*>(room))(); },
        [](void* from, void* to) noexcept {
            ::new (to) Fn(std::move(*static_cast<Fn*>(from)));
            static_cast<Fn*>(from)->~Fn();
        },
        [](void* room) noexcept { static_cast<Fn*>(room)->~Fn(); }};
    template <class Fn>
    static constexpr Ops kHeapOps = {[](void* room) { (**static_cast<Fn**>(room))(); },
                                     [](void* from, void* to) noexcept { ::new (to) Fn*(*static_cast<Fn**>(from)); },
                                     [](void* room) noexcept { delete *static_cast<Fn**>(room); }};

    void take(InlineJob& other) noexcept {
        if (!other.ops_) return;
        other.ops_->move(other.room_, room_);
        ops_ = other.ops_;
        other.ops_ = nullptr;
    }
    void reset() noexcept {
        if (!ops_) return;
        const Ops* ops = ops_;
        ops_ = nullptr;
        ops->destroy(room_);
    }

    alignas(std::max_align_t) unsigned char room_[kInlineBytes];
    const Ops* ops_ = nullptr;
};

} // namespace sdk
