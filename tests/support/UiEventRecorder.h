// Records what QuilloUI tells the client: a callback and a message holder that write one line per event or
// message ("<name> <code> <wparam> <lparam> <control id>", lparam only where it is a number) into a shared log,
// and may run an action from inside the callback (to destroy, remove or re-enter during dispatch). Header-only.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <quilloui.h>

namespace quillo::test {

class UiEventLog {
public:
    void Add(std::string line) { lines_.push_back(std::move(line)); }
    // The lines since the last Take.
    std::vector<std::string> Take() {
        auto lines = std::move(lines_);
        lines_.clear();
        return lines;
    }
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

class RecordingCallback : public ns_quillo_ui::ievent_callback {
public:
    using Action = std::function<void(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                                      ns_quillo_ui::icontrol* control)>;
    RecordingCallback(std::string name, UiEventLog& log) : name_(std::move(name)), log_(log) {}
    virtual ~RecordingCallback() = default;

    // Events with a text in lparam (3273, 3473) log the text instead of the number.
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result, ns_quillo_ui::icontrol* control) override {
        std::string words = std::to_string(wparam) + " ";
        if ((message == ns_quillo_ui::kEventTextChanged || message == ns_quillo_ui::kEventLinkClick) && lparam)
            words += Utf8(reinterpret_cast<const wchar_t*>(lparam));
        else
            words += std::to_string(lparam);
        log_.Add(name_ + " " + std::to_string(message) + " " + words + " " + std::to_string(control ? control->get_id() : 0));
        if (action) action(message, wparam, lparam, result, control);
    }

    Action action;

    static std::string Utf8(const std::wstring& text) {
        std::string out;
        for (wchar_t c : text) {
            const auto u = static_cast<char32_t>(c);
            if (u < 0x80) {
                out += static_cast<char>(u);
            } else if (u < 0x800) {
                out += static_cast<char>(0xC0 | (u >> 6));
                out += static_cast<char>(0x80 | (u & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | ((u >> 12) & 0x0F));
                out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (u & 0x3F));
            }
        }
        return out;
    }

private:
    std::string name_;
    UiEventLog& log_;
};

// Logs the messages it is told to watch ("<name> msg <code> <wparam>") and handles those in handle.
class RecordingHolder : public ns_quillo_ui::imsg_holder {
public:
    RecordingHolder(std::string name, UiEventLog& log, std::set<UINT> watch) : name_(std::move(name)), log_(log), watch_(std::move(watch)) {}

    LRESULT on_msg(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override {
        if (watch_.count(message)) log_.Add(name_ + " msg " + std::to_string(message) + " " + std::to_string(wparam));
        if (action) action(message, wparam, lparam);
        if (handle.count(message)) {
            handled = true;
            return result;
        }
        return 0;
    }

    std::set<UINT> handle;
    LRESULT result = 0;
    std::function<void(UINT, WPARAM, LPARAM)> action;

private:
    std::string name_;
    UiEventLog& log_;
    std::set<UINT> watch_;
};

}  // namespace quillo::test
