// The two ways QuilloPAx reaches its process-wide objects. Singleton<T>::Instance gives a function-local static
// (constructed at first use, destroyed at exit in reverse order); Singleton2<T>::Instance gives a heap object that
// is never destroyed. Both are used on the UI thread only.
#pragma once

#include <new>

template <class T>
class Singleton {
public:
    virtual ~Singleton() = default;

    static T& Instance() {
        static T instance;
        return instance;
    }
};

template <class T>
class Singleton2 {
public:
    virtual ~Singleton2() = default;

    // Null when the object cannot be allocated; the next call tries again.
    static T* Instance() {
        static T* instance = nullptr;
        if (instance == nullptr) instance = new (std::nothrow) T();
        return instance;
    }
};
