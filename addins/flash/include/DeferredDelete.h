// DeferredDelete: the base of the hosting windows, whose owners delete them from inside their own handlers (a
// movie's "quit" command, a click on a close box). Deleting such an object while one of its window procedures or
// event calls runs, or while the player still holds its event sink, only marks it; it is destroyed once the last
// of those has returned. Objects must come from new; everything runs on the UI thread.
#pragma once

#include <new>

class DeferredDelete {
public:
    DeferredDelete() = default;
    DeferredDelete(const DeferredDelete&) = delete;
    DeferredDelete& operator=(const DeferredDelete&) = delete;
    virtual ~DeferredDelete() = default;

    void operator delete(DeferredDelete* object, std::destroying_delete_t);

    // A window procedure or an event call of the object starts or returns. The last return may destroy it.
    void Enter() { ++frames_; }
    void Leave();
    // A reference to its event sink is taken or dropped (the sink's AddRef and Release). The last drop may destroy it.
    void HoldReference() { ++references_; }
    void DropReference();

    // Enter and Leave for one scope.
    class Frame {
    public:
        explicit Frame(DeferredDelete* object) : object_(object) { object_->Enter(); }
        ~Frame() { object_->Leave(); }
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;

    private:
        DeferredDelete* object_;
    };

protected:
    // Before a deletion takes effect: let go of whoever may still call the object (its windows, its advised sink).
    virtual void DropCallers() {}

private:
    void DestroyWhenDue();

    int frames_ = 0;
    long references_ = 0;
    bool pending_ = false;
    bool detached_ = false;
    bool destroying_ = false;
};
