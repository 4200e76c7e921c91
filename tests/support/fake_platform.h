#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/application.h"
#include "ui/form.h"
#include "ui/table.h"

namespace lvx::test {

// Stands in for the rendering: records what would be shown and answers the search list
// with a scripted pick. Installs itself as the application's platform while it lives.
class FakePlatform final : public ui::Platform {
public:
    FakePlatform() { ui::Application::Instance().SetPlatform(this); }
    ~FakePlatform() override {
        ui::Application::Instance().HideBusy();
        ui::Application::Instance().SetPlatform(nullptr);
    }
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    void MessageBox(const std::string& text) override {
        messages.push_back(text);
        if (onMessage) {
            onMessage();
        }
    }
    void ErrorBox(const std::string& text) override { errors.push_back(text); }
    void CursorChanged(int) override {}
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
    void FormAdded(ui::Form&) override {}
    void FormRemoved(ui::Form&) override {}

    struct Busy {
        std::string form;
        int kind = 0;
        bool operator==(const Busy&) const = default;
    };

    std::vector<std::string> messages;
    std::function<void()> onMessage;  // runs while the modal message box would be up
    std::vector<std::string> errors;
    std::vector<Busy> busy;
    int hides = 0;

    std::optional<int> pick;  // what the user picks; nothing: cancel
    int picks = 0;
    std::string pickTitle;
    int pickRowsOffered = 0;
    std::vector<std::string> pickColumns;
};

}  // namespace lvx::test
