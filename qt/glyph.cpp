#include "qt/glyph.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace qtui {

namespace {

// The largest whole pixel ratio of the screens: vector glyphs are drawn at it too, so that
// they stay sharp on a high-density screen, and are not drawn for ratios no screen has.
int LargestScale() {
    qreal ratio = 1;
    for (const QScreen* screen : QGuiApplication::screens()) {
        ratio = std::max(ratio, screen->devicePixelRatio());
    }
    return static_cast<int>(std::ceil(ratio));
}

void AddImages(QIcon& icon, const QImage& whole, int cellWidth, int count, int scale) {
    const int width = cellWidth * scale;
    const int images = std::min(count, 2);
    for (int i = 0; i < images; ++i) {
        QPixmap pixmap = QPixmap::fromImage(whole.copy(i * width, 0, width, whole.height()));
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap, i == 0 ? QIcon::Normal : QIcon::Disabled);
    }
}

// A glyph as read from its file, with what the file was then.
struct KeptGlyph {
    QString stamp;
    Glyph glyph;
};

// The glyphs read in this process, by path, count and pixel ratio. A screen opened again
// shows the same few glyphs, and parsing and drawing them is most of what its buttons cost;
// a file changed on disk is read again, as Qt does for the pixmaps it reads from files.
QHash<QString, KeptGlyph>& KeptGlyphs() {
    static QHash<QString, KeptGlyph> glyphs;
    return glyphs;
}

QString FileStamp(const QString& path) {
    const QFileInfo file(path);
    return QString::number(file.lastModified().toMSecsSinceEpoch()) + QLatin1Char('|') +
           QString::number(file.size());
}

Glyph Read(const QString& path, int count, int largestScale) {
    // One reader parses the file once for its size and its first image.
    QImageReader reader(path);
    const QSize whole = reader.size();
    if (!whole.isValid() || count < 1 || whole.width() / count < 1) {
        return {};
    }
    const QSize cell(whole.width() / count, whole.height());
    const QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    Glyph glyph{QIcon(), cell};
    AddImages(glyph.icon, image, cell.width(), count, 1);
    if (!reader.supportsOption(QImageIOHandler::ScaledSize)) {
        return glyph;
    }
    for (int scale = 2; scale <= largestScale; ++scale) {
        QImageReader scaled(path);
        scaled.setScaledSize(QSize(cell.width() * count, cell.height()) * scale);
        const QImage large = scaled.read();
        if (!large.isNull()) {
            AddImages(glyph.icon, large, cell.width(), count, scale);
        }
    }
    return glyph;
}

}  // namespace

QString GlyphPath(const std::string& resource) {
    const QString name = QString::fromStdString(resource);
    if (name.startsWith(QLatin1String(":/")) || name.startsWith(QLatin1Char('/'))) {
        return name;
    }
    const QString builtIn = QLatin1String(":/") + name;
    return QFile::exists(builtIn) ? builtIn : name;
}

Glyph LoadGlyph(const std::string& resource, int count) {
    const QString path = GlyphPath(resource);
    const int scale = LargestScale();
    const QString key = path + QLatin1Char('|') + QString::number(count) + QLatin1Char('|') +
                        QString::number(scale);
    const QString stamp = FileStamp(path);
    QHash<QString, KeptGlyph>& glyphs = KeptGlyphs();
    if (const auto found = glyphs.constFind(key);
        found != glyphs.constEnd() && found->stamp == stamp) {
        return found->glyph;
    }
    // The pixmaps go before the application that made them.
    if (glyphs.isEmpty()) {
        qAddPostRoutine([] { KeptGlyphs().clear(); });
    }
    Glyph glyph = Read(path, count, scale);
    glyphs.insert(key, {stamp, glyph});
    return glyph;
}

}  // namespace qtui
