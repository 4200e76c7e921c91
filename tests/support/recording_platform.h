#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/application.h"
#include "ui/form.h"
#include "ui/grid_text.h"
#include "ui/table.h"

namespace lvx::test {

// Stands in for the rendering and the window system: records everything the application
// forwards, answers the search list with a scripted pick, and can refuse the next form the
// way a window system that cannot create the window would. Installs itself as the
// application's platform while it lives.
class RecordingPlatform final : public ui::Platform {
public:
    RecordingPlatform() { ui::Application::Instance().SetPlatform(this); }
    ~RecordingPlatform() override {
        ui::Application::Instance().HideBusy();
        ui::Application::Instance().SetPlatform(nullptr);
    }
    RecordingPlatform(const RecordingPlatform&) = delete;
    RecordingPlatform& operator=(const RecordingPlatform&) = delete;

    void MessageBox(const std::string& text) override {
        messages.push_back(text);
        if (onMessage) {
            onMessage();
        }
    }
    void ErrorBox(const std::string& text) override { errors.push_back(text); }
    void CursorChanged(int cursor) override { cursors.push_back(cursor); }
    void ShowBusy(ui::Form& form, int kind) override { busy.push_back({form.Name(), kind}); }
    void HideBusy() override { ++hides; }
    std::optional<int> PickRow(const std::string& title, ui::Table& table,
                               const std::vector<ui::Field*>& fields) override {
        pickTitle = title;
        pickRowsOffered = table.RecordCount();
        pickColumns.clear();
        for (const ui::Field* field : fields) {
            pickColumns.push_back(field->Name());
        }
        ++picks;
        return pick;
    }
    void FormAdded(ui::Form& form) override {
        cursorWhenFormAdded.push_back(ui::Application::Instance().Cursor());
        if (refuseNextForm) {
            refuseNextForm = false;
            throw std::runtime_error("refused");
        }
        added.push_back(form.Name());
    }
    void FormRemoved(ui::Form& form) override { removed.push_back(form.Name()); }
    void PreviewReport(const ui::Report& report) override { reports.push_back(report); }
    void SaveSheet(const ui::Sheet& sheet, const std::string& suggestedName) override {
        sheets.push_back(sheet);
        sheetNames.push_back(suggestedName);
    }

    struct Busy {
        std::string form;
        int kind = 0;
        bool operator==(const Busy&) const = default;
    };

    std::vector<std::string> messages;
    std::function<void()> onMessage;  // runs while the modal message box would be up
    std::vector<std::string> errors;
    std::vector<int> cursors;
    std::vector<Busy> busy;
    int hides = 0;

    std::optional<int> pick;  // what the user picks; nothing: cancel
    int picks = 0;
    std::string pickTitle;
    int pickRowsOffered = 0;
    std::vector<std::string> pickColumns;

    std::vector<std::string> added;
    std::vector<std::string> removed;
    std::vector<int> cursorWhenFormAdded;
    bool refuseNextForm = false;
    std::vector<ui::Report> reports;  // the print previews asked for
    std::vector<ui::Sheet> sheets;    // the spreadsheets asked for, and the names offered
    std::vector<std::string> sheetNames;
};

}  // namespace lvx::test
