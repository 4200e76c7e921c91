#include "qt/glyph.h"

#include <QFile>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QPixmap>

#include <algorithm>

namespace qtui {

QString GlyphPath(const std::string& resource) {
    const QString name = QString::fromStdString(resource);
    if (name.startsWith(QLatin1String(":/")) || name.startsWith(QLatin1Char('/'))) {
        return name;
    }
    const QString builtIn = QLatin1String(":/") + name;
    return QFile::exists(builtIn) ? builtIn : name;
}

QSize GlyphSize(const std::string& resource, int count) {
    const QSize whole = QImageReader(GlyphPath(resource)).size();
    if (!whole.isValid() || count < 1) {
        return {};
    }
    return {whole.width() / count, whole.height()};
}

QIcon GlyphIcon(const std::string& resource, int count) {
    const QString path = GlyphPath(resource);
    const QSize cell = GlyphSize(resource, count);
    if (cell.isEmpty()) {
        return {};
    }
    const bool scalable = QImageReader(path).supportsOption(QImageIOHandler::ScaledSize);
    QIcon icon;
    // Vector glyphs are drawn again at twice the size for high-density screens.
    const int largestScale = scalable ? 2 : 1;
    for (int scale = 1; scale <= largestScale; ++scale) {
        QImageReader reader(path);
        if (scalable) {
            reader.setScaledSize(QSize(cell.width() * count, cell.height()) * scale);
        }
        const QImage whole = reader.read();
        if (whole.isNull()) {
            return {};
        }
        const int width = cell.width() * scale;
        const int images = std::min(count, 2);
        for (int i = 0; i < images; ++i) {
            QPixmap pixmap = QPixmap::fromImage(whole.copy(i * width, 0, width, whole.height()));
            pixmap.setDevicePixelRatio(scale);
            icon.addPixmap(pixmap, i == 0 ? QIcon::Normal : QIcon::Disabled);
        }
    }
    return icon;
}

}  // namespace qtui
