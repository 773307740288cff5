// Qt's dialogs in our own modal loop, and message boxes as QMessageBox.
#include "QtDialogs.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <utility>
#include <vector>

#include "ModalWait.h"
#include "qwin32.h"
#include "qwin32ui.h"

namespace {

// A message box that, without a way out, keeps Esc and the close button from choosing a button for the user (Qt
// would take a No or Abort button for Esc).
class WindowsMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    bool escapes = true;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (!escapes && e->matches(QKeySequence::Cancel)) {
            e->accept();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        if (!escapes) {
            e->ignore();
            return;
        }
        QMessageBox::closeEvent(e);
    }
};

}  // namespace

namespace qwin32::ui {

QWidget* OwnerWidget(HWND owner) { return owner ? qwin32::WindowWidget(owner) : nullptr; }

bool RunQtDialog(QDialog& dialog, HWND owner) {
    const bool disabled = owner && IsWindowEnabled(owner);
    if (disabled) EnableWindow(owner, FALSE);
    const DWORD thread = GetCurrentThreadId();
    bool finished = false;
    // The dialog may go with its owner's widget: nothing touches it then.
    QPointer<QDialog> guard(&dialog);
    auto done = [&finished, thread] {
        finished = true;
        PostThreadMessageW(thread, WM_NULL, 0, 0);  // the wait below looks again
    };
    const QMetaObject::Connection onFinished = QObject::connect(&dialog, &QDialog::finished, done);
    const QMetaObject::Connection onDestroyed = QObject::connect(&dialog, &QObject::destroyed, done);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.open();
    while (!finished && guard) {
        if (owner && !IsWindow(owner)) {
            guard->reject();
            break;
        }
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                guard->reject();
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            continue;
        }
        // Looking for messages ran Qt's events, which may have ended the dialog or its owner: look before waiting.
        if (finished || !guard || (owner && !IsWindow(owner))) continue;
        WaitForModalInput();
    }
    if (disabled && IsWindow(owner)) EnableWindow(owner, TRUE);
    QObject::disconnect(onFinished);  // they point at this frame
    QObject::disconnect(onDestroyed);
    return guard && guard->result() == QDialog::Accepted && (!owner || IsWindow(owner));
}

int AskQtMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
    // Not a child of the owner's widget, which goes when the owner does: the loop keeps the owner from input, and
    // the box is ours to delete.
    QPointer<WindowsMessageBox> held = new WindowsMessageBox(nullptr);
    WindowsMessageBox& box = *held;
    box.setWindowTitle(QString::fromStdWString(caption));
    box.setTextFormat(Qt::PlainText);  // the text is shown as it stands, never as markup
    box.setText(QString::fromStdWString(text));
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONASTERISK: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    // The buttons in the order Windows shows them, each with its answer.
    std::vector<std::pair<QAbstractButton*, int>> buttons;
    auto add = [&](QMessageBox::StandardButton which, int id) { buttons.emplace_back(box.addButton(which), id); };
    auto addText = [&](const char* label, QMessageBox::ButtonRole role, int id) {
        buttons.emplace_back(box.addButton(QMessageBox::tr(label), role), id);
    };
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: add(QMessageBox::Ok, IDOK); add(QMessageBox::Cancel, IDCANCEL); break;
    case MB_ABORTRETRYIGNORE: add(QMessageBox::Abort, IDABORT); add(QMessageBox::Retry, IDRETRY); add(QMessageBox::Ignore, IDIGNORE); break;
    case MB_YESNOCANCEL: add(QMessageBox::Yes, IDYES); add(QMessageBox::No, IDNO); add(QMessageBox::Cancel, IDCANCEL); break;
    case MB_YESNO: add(QMessageBox::Yes, IDYES); add(QMessageBox::No, IDNO); break;
    case MB_RETRYCANCEL: add(QMessageBox::Retry, IDRETRY); add(QMessageBox::Cancel, IDCANCEL); break;
    case MB_CANCELTRYCONTINUE:
        add(QMessageBox::Cancel, IDCANCEL);
        addText("Try Again", QMessageBox::AcceptRole, IDTRYAGAIN);
        addText("Continue", QMessageBox::AcceptRole, IDCONTINUE);
        break;
    default: add(QMessageBox::Ok, IDOK); break;
    }
    const size_t defaultIndex = std::min<size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
    if (auto* push = qobject_cast<QPushButton*>(buttons[defaultIndex].first)) box.setDefaultButton(push);
    QAbstractButton* escape = nullptr;
    for (const auto& [button, id] : buttons)
        if (id == IDCANCEL) escape = button;
    if (!escape && buttons.size() == 1) escape = buttons.front().first;
    // Without a way out, Esc and the close button do nothing: a button must be chosen.
    box.setEscapeButton(escape);
    box.escapes = escape != nullptr;
    if (!escape) box.setWindowFlag(Qt::WindowCloseButtonHint, false);
    RunQtDialog(box, owner);
    if (!held) return IDCANCEL;
    QAbstractButton* clicked = held->clickedButton();
    int answer = IDCANCEL;
    for (const auto& [button, id] : buttons)
        if (button == clicked) answer = id;
    delete held.data();
    return owner && !IsWindow(owner) ? IDCANCEL : answer;
}

}  // namespace qwin32::ui
