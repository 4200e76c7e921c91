#include "qt/model_read.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace qtui::detail {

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

QString ReadForQt(const std::function<std::string()>& read) {
    return QString::fromStdString(ReadForQt<std::string>(read, std::string()));
}

}  // namespace qtui::detail
