#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/application.h"

class QMdiArea;
class QWidget;

namespace qtui {

class FormWidget;

namespace detail {
class BusyWindow;
}

// The application's platform on Qt Widgets: message boxes, the wait cursor, the busy
// indicator, the search list, and a widget tree for every form the application creates
// (MDI children go into the MDI area when one is set, other forms become windows).
class QtPlatform final : public ui::Platform {
public:
    enum class BoxKind { Information, Error };
    // Stands in for the modal boxes (tests): receives what would have been shown.
    using BoxHook = std::function<void(BoxKind kind, const std::string& text)>;
    // Stands in for the modal search list (tests).
    using PickHook = std::function<std::optional<int>(const std::string& title, ui::Table& table,
                                                      const std::vector<ui::Field*>& fields)>;

    explicit QtPlatform(QMdiArea* mdiArea = nullptr);
    ~QtPlatform() override;
    QtPlatform(const QtPlatform&) = delete;
    QtPlatform& operator=(const QtPlatform&) = delete;

    void SetMdiArea(QMdiArea* area) { m_mdiArea = area; }
    void SetBoxHook(BoxHook hook) { m_boxHook = std::move(hook); }
    void SetPickHook(PickHook hook) { m_pickHook = std::move(hook); }
    // Stands in for the print preview (tests).
    using PreviewHook = std::function<void(const ui::Report& report)>;
    void SetPreviewHook(PreviewHook hook) { m_previewHook = std::move(hook); }

    // The busy indicator that shows, if any.
    QWidget* BusyWindow() const;

    void MessageBox(const std::string& text) override;
    void ErrorBox(const std::string& text) override;
    void CursorChanged(int cursor) override;
    void ShowBusy(ui::Form& form, int kind) override;
    void HideBusy() override;
    std::optional<int> PickRow(const std::string& title, ui::Table& table,
                               const std::vector<ui::Field*>& fields) override;
    void FormAdded(ui::Form& form) override;
    void FormRemoved(ui::Form& form) override;
    void PreviewReport(const ui::Report& report) override;
    void SaveSheet(const ui::Sheet& sheet, const std::string& suggestedName) override;
    void WaitFor(const std::function<void()>& work) override;

private:
    void Box(BoxKind kind, const std::string& text);

    QPointer<QMdiArea> m_mdiArea;
    BoxHook m_boxHook;
    PickHook m_pickHook;
    PreviewHook m_previewHook;
    bool m_waitCursor = false;
    std::unique_ptr<detail::BusyWindow> m_busy;
    std::vector<QPointer<FormWidget>> m_widgets;
};

}  // namespace qtui
