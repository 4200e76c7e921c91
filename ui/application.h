#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/event.h"

namespace ui {

class Form;
class Table;
class Field;
struct Report;
struct Sheet;

// What the application needs from whatever renders it. The Qt layer implements it; headless
// code runs with a recording stand-in.
class Platform {
public:
    virtual ~Platform() = default;
    // Modal boxes: return when the user dismisses them.
    virtual void MessageBox(const std::string& text) = 0;
    virtual void ErrorBox(const std::string& text) = 0;
    virtual void CursorChanged(int cursor) = 0;
    // Busy indicator over `form`; kind 1 and kind 6 look different.
    virtual void ShowBusy(Form& form, int kind) = 0;
    virtual void HideBusy() = 0;
    // The search list: the rows of `table` with `fields` as columns under `title`. Returns
    // the picked row, or nothing when the user cancelled.
    virtual std::optional<int> PickRow(const std::string& title, Table& table,
                                       const std::vector<Field*>& fields) = 0;
    // A form joined the application / is about to go.
    virtual void FormAdded(Form& form) = 0;
    virtual void FormRemoved(Form& form) = 0;
    // The print preview of a report, from which the user prints or saves it; returns when
    // the preview closes. Headless stand-ins may ignore it.
    virtual void PreviewReport(const Report& /*report*/) {}
    // Asks the user where to save `sheet` as a spreadsheet, offering `suggestedName`, and
    // writes it there; a cancelled question writes nothing. Headless stand-ins may ignore it.
    virtual void SaveSheet(const Sheet& /*sheet*/, const std::string& /*suggestedName*/) {}
    // Runs `work` (which touches no control, form or table) and returns when it has ended,
    // passing on its exception. A rendering runs it off its GUI thread and keeps the windows
    // painting meanwhile, without letting user input reach them; headless, it runs in place.
    virtual void WaitFor(const std::function<void()>& work) { work(); }
};

// The application object: owns the forms it creates, holds the main form, the global screen
// cursor, the error display and the busy indicator.
class Application final {
public:
    static Application& Instance();
    ~Application();  // frees the forms still open, without the platform

    void SetPlatform(Platform* platform);  // nullptr: headless, nothing shown
    Platform* GetPlatform() const { return m_platform; }

    // The form-creation service: the application owns the form. `build` constructs the
    // form (loading its definition); then its OnCreate runs. An exception from either frees
    // the form and passes on; one from `build` as a std::runtime_error that tells the user
    // the screen's definition is faulty, with the original text as its detail.
    Form& CreateForm(const std::function<std::unique_ptr<Form>()>& build);
    // Frees a form once the current user action has finished.
    void Release(Form& form);
    // Frees a form at once (host shutdown, module unload).
    void Destroy(Form& form);
    const std::vector<std::unique_ptr<Form>>& Forms() const { return m_forms; }
    bool Owns(const Form* form) const;

    Form* MainForm() const { return m_mainForm; }
    void SetMainForm(Form* form) { m_mainForm = form; }
    // The active MDI child of the main form; set when a child is shown.
    Form* ActiveForm() const { return m_activeForm; }
    void SetActiveForm(Form* form);

    int Cursor() const { return m_cursor; }
    void SetCursor(int cursor);

    void ShowError(const std::string& text);   // the error display
    void MessageBox(const std::string& text);  // the plain modal message box
    void PreviewReport(const Report& report);
    void SaveSheet(const Sheet& sheet, const std::string& suggestedName);
    // Waiting for something outside (a server's answer): see Platform::WaitFor.
    void WaitFor(const std::function<void()>& work);

    void ShowBusy(Form& form, int kind);
    void HideBusy();                             // harmless when none shows
    int BusyKind() const { return m_busyKind; }  // 0: none

    Signal<Form&> FormAdded;
    Signal<Form&> FormRemoved;
    Signal<Form*> ActiveFormChanged;

private:
    Application() = default;
    Platform* m_platform = nullptr;
    std::vector<std::unique_ptr<Form>> m_forms;
    Form* m_mainForm = nullptr;
    Form* m_activeForm = nullptr;
    int m_cursor = 0;
    int m_busyKind = 0;
};

}  // namespace ui
