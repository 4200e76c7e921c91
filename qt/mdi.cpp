#include "qt/mdi.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include "qt/form_widget.h"
#include "ui/application.h"
#include "ui/dispatcher.h"
#include "ui/form.h"

namespace qtui {

FormWidget* AddToMdiArea(QMdiArea& area, ui::Form& form) {
    auto* sub = new QMdiSubWindow;
    // Closing is the form's decision: it hides, minimizes or frees itself.
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* widget = new FormWidget(form);
    sub->setWidget(widget);
    area.addSubWindow(sub);
    QObject::connect(
        &area, &QMdiArea::subWindowActivated, widget, [widget, sub](QMdiSubWindow* active) {
            ui::Form* activeForm = widget->Form();
            if (active != sub || !activeForm || widget->Syncing()) {
                return;
            }
            ui::Dispatcher::Run(
                [activeForm] { ui::Application::Instance().SetActiveForm(activeForm); });
        });
    widget->AttachFrame(sub);
    return widget;
}

}  // namespace qtui
