/*
 * Puts off a delete until no frame runs and no sink reference remains; each Leave or DropReference
 * that reaches zero checks again.
 */
#include "DeferredDelete.h"

void DeferredDelete::operator delete(DeferredDelete* object, std::destroying_delete_t) {
    if (!object || object->pending_) return;
    object->pending_ = true;
    object->DestroyWhenDue();
}

void DeferredDelete::Leave() {
    if (--frames_ == 0) DestroyWhenDue();
}

void DeferredDelete::DropReference() {
    if (--references_ == 0) DestroyWhenDue();
}

void DeferredDelete::DestroyWhenDue() {
    if (!pending_ || destroying_ || frames_ > 0) return;
    if (!detached_) {
        detached_ = true;
        ++frames_;  // what DropCallers sets off (WM_DESTROY, Unadvise) must not destroy the object under it
        DropCallers();
        --frames_;
    }
    if (references_ > 0) return;
    destroying_ = true;
    // Taken before the destructor runs, as dynamic_cast needs the live object to find where its
    // allocation starts.
    void* memory = dynamic_cast<void*>(this);
    this->~DeferredDelete();
    ::operator delete(memory);
}
