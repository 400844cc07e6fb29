#pragma once
// A started main window with an image file, and the steps of a burn as a user takes them.

#include "MainWindowFixture.h"
#include "TestSupport.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace testsupport {

class BurnFixture : public MainWindowFixture {
public:
    // An image of the given size, its path put into the path box.
    void useImage(qint64 bytes)
    {
        imagePath = imageDir.filePath(QStringLiteral("image.iso"));
        QFile image(imagePath);
        if (!image.open(QIODevice::WriteOnly) || !image.resize(bytes))
            qFatal("cannot make the test image");
        image.close();
        window->txt_Image->setText(imagePath);
    }

    bool burnEnded() const { return window->btn_Cancel->property("Tag").toInt() == 1 && window->btn_Exit->isEnabled(); }

    int icon(int row) { return Tfrm_Main::progressIcon(progressRow(row)); }
    QString status(int row) { return progressRow(row)->text(1); }
    QString time(int row) { return progressRow(row)->text(2); }
    int writesTo(int drive) const
    {
        return sim->callLog().filter(QRegularExpression(QStringLiteral("^Job\\d+\\.WriteImage\\(.*,Drive%1\\)$").arg(drive))).size();
    }
    bool logged(const QString& call) const { return sim->callLog().contains(call); }

    QTemporaryDir imageDir;
    QString imagePath;
};

// "[Drive0]\n<lines>\n[Drive1]\n..." for recorders that differ only in a few keys.
inline QByteArray drives(std::initializer_list<const char*> bodies)
{
    QByteArray text;
    int n = 0;
    for (const char* body : bodies) {
        text += "[Drive" + QByteArray::number(n) + "]\nName=Recorder " + QByteArray::number(n) + "\n" + body + "\n";
        ++n;
    }
    return text;
}

} // namespace testsupport
