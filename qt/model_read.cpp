#include "qt/model_read.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

#include "ui/dispatcher.h"

namespace qtui::detail {

namespace {

void PostReportsToTheEventLoop() {
    static const bool installed = [] {
        ui::Dispatcher::SetPoster([](std::function<void()> task) {
            if (QCoreApplication* app = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
            } else {
                task();
            }
        });
        return true;
    }();
    static_cast<void>(installed);
}

}  // namespace

QString ReadForQt(const std::function<std::string()>& read) {
    PostReportsToTheEventLoop();
    return QString::fromStdString(ui::Dispatcher::Read<std::string>(read, std::string()));
}

}  // namespace qtui::detail
