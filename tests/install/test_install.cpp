// `cmake --install` into a temporary prefix: the program in a folder of its own with the command
// linked to it, the menu entry, its icons, the AppStream file and the documents, nothing else;
// the desktop and AppStream validators accept them where they are installed; the installed
// command starts. The Debian package holds the same files and declares what they need.

#include "TestSupport.h"

#include "i18n/IniFile.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <filesystem>

namespace {

const QString CMake = QStringLiteral(QUORVEL_CMAKE_COMMAND);
const QString BuildDir = QStringLiteral(QUORVEL_BUILD_DIR);
const QString SourceDir = QStringLiteral(QUORVEL_SOURCE_DIR);

struct Run {
    int exitCode = -1;
    QString output;
};

Run run(const QString& program, const QStringList& arguments, int timeoutMs = 120000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.output = QStringLiteral("did not finish: ") + process.errorString();
        return result;
    }
    result.output = QString::fromLocal8Bit(process.readAll());
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QStringList filesUnder(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

class TestInstall : public QObject {
    Q_OBJECT

    QTemporaryDir m_prefix;

    QString installed(const QString& relative) const { return QDir(m_prefix.path()).filePath(relative); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_prefix.isValid());
        const Run install = run(CMake, {QStringLiteral("--install"), BuildDir, QStringLiteral("--prefix"), m_prefix.path()});
        QVERIFY2(install.exitCode == 0, qPrintable(install.output));
    }

    void installsEveryFileAndNothingElse()
    {
        QCOMPARE(filesUnder(m_prefix.path()),
                 (QStringList{
                     QStringLiteral("bin/quorvel"),
                     QStringLiteral("libexec/quorvel/quorvel"),
                     QStringLiteral("libexec/quorvel/quorvel-recorder"),
                     QStringLiteral("share/applications/quorvel.desktop"),
                     QStringLiteral("share/doc/quorvel/README.md"),
                     QStringLiteral("share/doc/quorvel/example.lng"),
                     QStringLiteral("share/icons/hicolor/128x128/apps/quorvel.png"),
                     QStringLiteral("share/icons/hicolor/256x256/apps/quorvel.png"),
                     QStringLiteral("share/icons/hicolor/scalable/apps/quorvel.svg"),
                     QStringLiteral("share/metainfo/org.example.quorvel.metainfo.xml"),
                 }));
    }

    void theCommandIsARelativeLinkToTheProgram()
    {
        // Relative, so that the tree works wherever it is unpacked (a package, a DESTDIR).
        const QFileInfo command(installed(QStringLiteral("bin/quorvel")));
        QVERIFY(command.isSymLink());
        QCOMPARE(QFile::symLinkTarget(command.filePath()), installed(QStringLiteral("libexec/quorvel/quorvel")));
        QVERIFY(std::filesystem::read_symlink(command.filePath().toStdString()).is_relative());
        const QFileInfo program(installed(QStringLiteral("libexec/quorvel/quorvel")));
        QVERIFY(program.isFile() && program.isExecutable() && !program.isSymLink());
    }

    void iconsHaveTheSizesOfTheirFolders_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("size");
        QTest::newRow("128") << QStringLiteral("share/icons/hicolor/128x128/apps/quorvel.png") << 128;
        QTest::newRow("256") << QStringLiteral("share/icons/hicolor/256x256/apps/quorvel.png") << 256;
        QTest::newRow("scalable") << QStringLiteral("share/icons/hicolor/scalable/apps/quorvel.svg") << 256;
    }
    void iconsHaveTheSizesOfTheirFolders()
    {
        QFETCH(QString, path);
        QFETCH(int, size);
        if (path.endsWith(QLatin1String(".svg"))) {
            QFile svg(installed(path));
            QVERIFY(svg.open(QIODevice::ReadOnly));
            QVERIFY(svg.readAll().contains("viewBox=\"0 0 256.00 256.00\""));
            return;
        }
        const QImage icon(installed(path));
        QCOMPARE(icon.size(), QSize(size, size));
        QVERIFY(icon.hasAlphaChannel());
    }

    void theMenuEntryNamesTheInstalledCommandAndIcon()
    {
        const i18n::IniFile entry = i18n::IniFile::load(installed(QStringLiteral("share/applications/quorvel.desktop")));
        QVERIFY(entry.isLoaded());
        const QString group = QStringLiteral("Desktop Entry");
        QCOMPARE(entry.value(group, QStringLiteral("Type"), {}), QStringLiteral("Application"));
        QCOMPARE(entry.value(group, QStringLiteral("Exec"), {}), QStringLiteral("quorvel"));
        QCOMPARE(entry.value(group, QStringLiteral("Icon"), {}), QStringLiteral("quorvel"));
        QCOMPARE(entry.value(group, QStringLiteral("Terminal"), {}), QStringLiteral("false"));

        QFile metainfo(installed(QStringLiteral("share/metainfo/org.example.quorvel.metainfo.xml")));
        QVERIFY(metainfo.open(QIODevice::ReadOnly));
        const QByteArray xml = metainfo.readAll();
        QVERIFY(xml.contains("<launchable type=\"desktop-id\">quorvel.desktop</launchable>"));
        QVERIFY(xml.contains("<binary>quorvel</binary>"));
        // The release named there is the program's version.
        QVERIFY(xml.contains("<release version=\"" + QByteArray(QUORVEL_VERSION) + "\""));
    }

    void desktopFileValidates()
    {
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is not installed (Debian package desktop-file-utils)");
        const Run check = run(validator, {installed(QStringLiteral("share/applications/quorvel.desktop"))});
        QVERIFY2(check.exitCode == 0 && check.output.trimmed().isEmpty(), qPrintable(check.output));
    }

    void appStreamFileValidates()
    {
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
        if (validator.isEmpty())
            QSKIP("appstreamcli is not installed (Debian package appstream)");
        const Run file = run(validator, {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--pedantic"),
                                         installed(QStringLiteral("share/metainfo/org.example.quorvel.metainfo.xml"))});
        QVERIFY2(file.exitCode == 0, qPrintable(file.output));
        // The whole tree: the metainfo file finds its menu entry and its icon.
        const Run tree = run(validator, {QStringLiteral("validate-tree"), QStringLiteral("--no-net"), m_prefix.path()});
        QVERIFY2(tree.exitCode == 0, qPrintable(tree.output));
    }

    void theExampleLanguageFileIsTheOneInTheSources()
    {
        QFile installedCopy(installed(QStringLiteral("share/doc/quorvel/example.lng")));
        QFile source(QDir(SourceDir).filePath(QStringLiteral("docs/languages/example.lng")));
        QVERIFY(installedCopy.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
        QCOMPARE(installedCopy.readAll(), source.readAll());
    }

    void theDebianPackageHoldsTheFilesAndDeclaresItsDependencies()
    {
        const QString cpack = QFileInfo(CMake).dir().filePath(QStringLiteral("cpack"));
        const QString dpkgDeb = QStandardPaths::findExecutable(QStringLiteral("dpkg-deb"));
        if (!QFileInfo(cpack).isExecutable() || dpkgDeb.isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("dpkg-shlibdeps")).isEmpty())
            QSKIP("cpack, dpkg-deb or dpkg-shlibdeps is missing (Debian packages cmake, dpkg-dev)");
        QTemporaryDir out;
        const Run pack = run(cpack, {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                     QDir(BuildDir).filePath(QStringLiteral("CPackConfig.cmake")), QStringLiteral("-B"),
                                     out.path()},
                             300000);
        QVERIFY2(pack.exitCode == 0, qPrintable(pack.output));
        const QStringList debs = QDir(out.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        const QString deb = QDir(out.path()).filePath(debs.front());

        const Run contents = run(dpkgDeb, {QStringLiteral("--contents"), deb});
        QVERIFY2(contents.exitCode == 0, qPrintable(contents.output));
        for (const char* file : {"./usr/libexec/quorvel/quorvel", "./usr/libexec/quorvel/quorvel-recorder", "./usr/bin/quorvel -> ", "./usr/share/applications/quorvel.desktop",
                                 "./usr/share/metainfo/org.example.quorvel.metainfo.xml",
                                 "./usr/share/icons/hicolor/scalable/apps/quorvel.svg", "./usr/share/doc/quorvel/example.lng"})
            QVERIFY2(contents.output.contains(QLatin1String(file)), file);

        // The libraries the program links to, as found by dpkg-shlibdeps, and what it loads at run time.
        const Run depends = run(dpkgDeb, {QStringLiteral("--field"), deb, QStringLiteral("Depends")});
        QVERIFY2(depends.exitCode == 0, qPrintable(depends.output));
        for (const char* package : {"libburn4", "libqt6widgets6", "libqt6gui6", "libqt6core6", "qt6-qpa-plugins", "libc6"})
            QVERIFY2(depends.output.contains(QRegularExpression(QStringLiteral("(^|[ ,])%1([ ,(]|$)").arg(QLatin1String(package)))),
                     qPrintable(package + QStringLiteral(" missing from: ") + depends.output));

        // Every dependency is one the system's package sources can provide.
        const QString apt = QStandardPaths::findExecutable(QStringLiteral("apt-get"));
        if (apt.isEmpty())
            QSKIP("apt-get is not available to resolve the dependencies");
        const Run resolve = run(apt, {QStringLiteral("install"), QStringLiteral("--simulate"), QStringLiteral("--yes"), deb});
        QVERIFY2(resolve.exitCode == 0, qPrintable(resolve.output));
    }

    // The installed command reaches the program's entry: with an engine that cannot start it says
    // why on standard error (and then waits in its message box, so it is stopped here).
    void theInstalledCommandStarts()
    {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QUORVEL_ENGINE"), QStringLiteral("no-such-engine"));
        program.setProcessEnvironment(env);
        program.start(installed(QStringLiteral("bin/quorvel")), {});
        QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
        const QByteArray reason = "quorvel: the engine backend could not be started:";
        QByteArray err;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                err += program.readAllStandardError();
                return err.contains(reason) || program.state() == QProcess::NotRunning;
            },
            60000));
        program.kill();
        program.waitForFinished();
        QVERIFY2(err.contains(reason), err.constData());
    }
};

QUORVEL_TEST_MAIN(TestInstall)
#include "test_install.moc"
