// What the history window needs of its export wizard: to end it at logout and to delete it. The wizard class
// derives from it.
#pragma once

class history_export_frame {
public:
    virtual ~history_export_frame() = default;
    // Ends the wizard's window (its modal run returns); the object stays.
    virtual void close() = 0;
};
