// The holder of a logic object that lives as long as its window: Instance creates it on first use, Find never
// creates (completions, posted calls and handlers use it, and find nothing once the window has closed), and
// DestroyInstance deletes it and empties the holder, so the next use starts afresh. UI thread only.
#pragma once


template <class T>
class WindowBound {
public:
    virtual ~WindowBound() = default;

    static T* Instance() {
        if (!Holder()) Holder() = new T();
        return Holder();
    }
    static T* Find() { return Holder(); }
    static void DestroyInstance() {
        // Emptied first: the destructor may close windows whose handlers look the object up.
        T* ending = Holder();
        Holder() = nullptr;
        delete ending;
    }

private:
    // Never destroyed at exit, when the windows' toolkit may be gone already.
    static T*& Holder() {
        static T* holder = nullptr;
        return holder;
    }
};
