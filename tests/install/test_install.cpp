// SPDX-License-Identifier: GPL-2.0-or-later
// `cmake --install` into a temporary prefix: the program in a folder of its own with the command
// linked to it, the menu entry, its icons, the AppStream file and the documents, nothing else;
// the desktop and AppStream validators accept them where they are installed; the installed
// command starts. The Debian package holds the same files, declares what they need, and lintian
// finds no error and no warning in it.

#include "TestSupport.h"

#include "i18n/IniFile.h"

#include <QDebug>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <filesystem>

namespace {

// The three paths are fixed when the test is compiled. cpack is later taken from the folder of
// this cmake, so that both come from the same installation.
const QString CMake = QStringLiteral(QUORVEL_CMAKE_COMMAND);
const QString BuildDir = QStringLiteral(QUORVEL_BUILD_DIR);
const QString SourceDir = QStringLiteral(QUORVEL_SOURCE_DIR);

// An exitCode of -1 stands for a program that did not start, did not finish in time or crashed. A
// caller testing for 0 therefore covers these cases as well.
struct Run {
    int exitCode = -1;
    QString output;
};

// Runs a program to its end and collects what it prints. The default limit is 120000 ms, two
// minutes; building the package and lintian are given five.
Run run(const QString& program, const QStringList& arguments, int timeoutMs = 120000)
{
    QProcess process;
    // Standard error goes into the same output, so that a failure message built from it shows the
    // program's complaints.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    // False both when the time runs out and when the program could not be started. Either way
    // exitCode keeps its -1 and the output begins with "did not finish".
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits for the killed program to be gone, since a QProcess should not be destroyed while
        // its program runs.
        process.waitForFinished();
        result.output = QStringLiteral("did not finish: ") + process.errorString();
        return result;
    }
    result.output = QString::fromLocal8Bit(process.readAll());
    // After a crash exitCode() means nothing, so it is replaced by -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

// Lists files by their path relative to root. Folders do not appear, so an empty folder would not
// be noticed.
QStringList filesUnder(const QString& root)
{
    QStringList files;
    // Hidden brings in dot files, and System brings in links whose target is missing, so that
    // neither can slip past the comparison.
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    // QDirIterator promises no order, so the list is sorted before it can be compared with a fixed
    // one.
    files.sort();
    return files;
}

} // namespace

// initTestCase installs once into m_prefix, and the tests on the installed tree only read from
// there. The package tests share one package in the same way, made by whichever of them runs
// first.
class TestInstall : public QObject {
    Q_OBJECT

    QTemporaryDir m_prefix;
    // A separate folder, so that the package does not turn up among the installed files and is the
    // only .deb that debianPackage() finds.
    QTemporaryDir m_packageDir;
    QString m_package; // the .deb, made once by debianPackage()
    // Set when cpack failed. It also keeps the next test from running cpack again.
    QString m_packageError;

    QString installed(const QString& relative) const { return QDir(m_prefix.path()).filePath(relative); }

    // What is missing to make the Debian package, if anything.
    static QString packagingToolsMissing()
    {
        // cpack is looked for beside cmake, where debianPackage() starts it; the other two tools
        // are looked for on the PATH. An empty result means that nothing is missing.
        if (!QFileInfo(QFileInfo(CMake).dir().filePath(QStringLiteral("cpack"))).isExecutable() ||
            QStandardPaths::findExecutable(QStringLiteral("dpkg-deb")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("dpkg-shlibdeps")).isEmpty())
            return QStringLiteral("cpack, dpkg-deb or dpkg-shlibdeps is missing (Debian packages cmake, dpkg-dev)");
        return {};
    }

    // The Debian package of this build, made by cpack on first use; empty, with the reason in
    // *error, when cpack fails.
    QString debianPackage(QString* error)
    {
        // Both strings are empty only before the first try. After a failure m_package stays empty
        // and the caller gets the same reason as the first one did.
        if (!m_package.isEmpty() || !m_packageError.isEmpty()) {
            *error = m_packageError;
            return m_package;
        }
        const Run pack = run(QFileInfo(CMake).dir().filePath(QStringLiteral("cpack")),
                             {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                              QDir(BuildDir).filePath(QStringLiteral("CPackConfig.cmake")), QStringLiteral("-B"),
                              m_packageDir.path()},
                             300000);
        // Exactly one package has to be there. cpack ending with 0 but leaving none or two counts
        // as a failure too.
        const QStringList debs = QDir(m_packageDir.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
        if (pack.exitCode != 0 || debs.size() != 1) {
            // The output is put in last, so a "%1" that cpack happens to print is not taken for a
            // place to fill.
            m_packageError = QStringLiteral("cpack made %1 packages: %2").arg(debs.size()).arg(pack.output);
            *error = m_packageError;
            return {};
        }
        m_package = QDir(m_packageDir.path()).filePath(debs.front());
        return m_package;
    }

private slots:
    // Qt Test calls this before the other tests and skips them all when it fails, so they can rely
    // on the files being installed.
    void initTestCase()
    {
        QVERIFY(m_prefix.isValid());
        const Run install =
            run(CMake, {QStringLiteral("--install"), BuildDir, QStringLiteral("--prefix"), m_prefix.path()});
        QVERIFY2(install.exitCode == 0, qPrintable(install.output));
    }

    void installsEveryFileAndNothingElse()
    {
        // The whole list is compared, so a file too many fails just like a missing one. A new file
        // has to be entered at its sorted place, as filesUnder() returns them sorted.
        QCOMPARE(filesUnder(m_prefix.path()),
                 (QStringList{
                     QStringLiteral("bin/quorvel"),
                     QStringLiteral("libexec/quorvel/quorvel"),
                     QStringLiteral("libexec/quorvel/quorvel-recorder"),
                     QStringLiteral("share/applications/quorvel.desktop"),
                     QStringLiteral("share/doc/quorvel/README.md"),
                     QStringLiteral("share/doc/quorvel/changelog.Debian.gz"),
                     QStringLiteral("share/doc/quorvel/copyright"),
                     QStringLiteral("share/doc/quorvel/example.lng"),
                     QStringLiteral("share/icons/hicolor/128x128/apps/quorvel.png"),
                     QStringLiteral("share/icons/hicolor/256x256/apps/quorvel.png"),
                     QStringLiteral("share/icons/hicolor/scalable/apps/quorvel.svg"),
                     QStringLiteral("share/lintian/overrides/quorvel"),
                     QStringLiteral("share/man/man1/quorvel.1.gz"),
                     QStringLiteral("share/metainfo/org.example.quorvel.metainfo.xml"),
                 }));
    }

    void theCommandIsARelativeLinkToTheProgram()
    {
        // Relative, so that the tree works wherever it is unpacked (a package, a DESTDIR).
        const QFileInfo command(installed(QStringLiteral("bin/quorvel")));
        QVERIFY(command.isSymLink());
        // symLinkTarget() gives an absolute path however the link was written. It proves where the
        // link leads, but not that it is relative.
        QCOMPARE(QFile::symLinkTarget(command.filePath()), installed(QStringLiteral("libexec/quorvel/quorvel")));
        // read_symlink() returns the path as stored in the link, which is what has to be relative.
        QVERIFY(std::filesystem::read_symlink(command.filePath().toStdString()).is_relative());
        const QFileInfo program(installed(QStringLiteral("libexec/quorvel/quorvel")));
        // The link must lead straight to the program itself and not to a further link.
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
            // The drawing is judged by its own text, so no image plugin for SVG is needed. The
            // match is exact: a viewBox written as "0 0 256 256" would not be found.
            QVERIFY(svg.readAll().contains("viewBox=\"0 0 256.00 256.00\""));
            return;
        }
        const QImage icon(installed(path));
        // An image that cannot be read has the size 0 by 0, so a missing or damaged icon fails
        // here as well.
        QCOMPARE(icon.size(), QSize(size, size));
        QVERIFY(icon.hasAlphaChannel());
    }

    void theMenuEntryNamesTheInstalledCommandAndIcon()
    {
        // A desktop entry has sections and key=value lines, so the program's own reader for such
        // files can load it. The empty default makes a missing key fail its comparison.
        const i18n::IniFile entry =
            i18n::IniFile::load(installed(QStringLiteral("share/applications/quorvel.desktop")));
        QVERIFY(entry.isLoaded());
        const QString group = QStringLiteral("Desktop Entry");
        QCOMPARE(entry.value(group, QStringLiteral("Type"), {}), QStringLiteral("Application"));
        // A bare name, found through the PATH as bin/quorvel; the icon is likewise named without
        // folder or ending and is found in the icon theme. Neither depends on the prefix.
        QCOMPARE(entry.value(group, QStringLiteral("Exec"), {}), QStringLiteral("quorvel"));
        QCOMPARE(entry.value(group, QStringLiteral("Icon"), {}), QStringLiteral("quorvel"));
        QCOMPARE(entry.value(group, QStringLiteral("Terminal"), {}), QStringLiteral("false"));

        QFile metainfo(installed(QStringLiteral("share/metainfo/org.example.quorvel.metainfo.xml")));
        QVERIFY(metainfo.open(QIODevice::ReadOnly));
        const QByteArray xml = metainfo.readAll();
        // Ties the metainfo file to the menu entry by its file name, so renaming quorvel.desktop
        // means changing it here and there.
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
        // Nothing may be printed either, so a remark that leaves the exit code at 0 still fails.
        QVERIFY2(check.exitCode == 0 && check.output.trimmed().isEmpty(), qPrintable(check.output));
    }

    void appStreamFileValidates()
    {
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
        if (validator.isEmpty())
            QSKIP("appstreamcli is not installed (Debian package appstream)");
        // With --no-net the result does not depend on a network connection. Only the exit code
        // decides; the output is there for the failure message.
        const Run file = run(validator,
                             {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--pedantic"),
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

    // The checks go from the files in the package to the names it depends on, and last to whether
    // apt can resolve them. The later steps need more tools than the first ones.
    void theDebianPackageHoldsTheFilesAndDeclaresItsDependencies()
    {
        if (const QString missing = packagingToolsMissing(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        QString error;
        const QString deb = debianPackage(&error);
        QVERIFY2(!deb.isEmpty(), qPrintable(error));
        const QString dpkgDeb = QStandardPaths::findExecutable(QStringLiteral("dpkg-deb"));

        const Run contents = run(dpkgDeb, {QStringLiteral("--contents"), deb});
        QVERIFY2(contents.exitCode == 0, qPrintable(contents.output));
        // Paths in the package start with ./usr, unlike those under the test's prefix. The entry
        // for the command ends in an arrow because dpkg-deb lists a link that way, so a plain file
        // there would not match.
        for (const char* file :
             {"./usr/libexec/quorvel/quorvel", "./usr/libexec/quorvel/quorvel-recorder", "./usr/bin/quorvel -> ",
              "./usr/share/applications/quorvel.desktop", "./usr/share/metainfo/org.example.quorvel.metainfo.xml",
              "./usr/share/icons/hicolor/scalable/apps/quorvel.svg", "./usr/share/doc/quorvel/example.lng",
              "./usr/share/doc/quorvel/copyright", "./usr/share/doc/quorvel/changelog.Debian.gz",
              "./usr/share/man/man1/quorvel.1.gz"})
            QVERIFY2(contents.output.contains(QLatin1String(file)), file);

        // The libraries the program links to, as found by dpkg-shlibdeps, and what it loads at run time.
        const Run depends = run(dpkgDeb, {QStringLiteral("--field"), deb, QStringLiteral("Depends")});
        QVERIFY2(depends.exitCode == 0, qPrintable(depends.output));
        // The pattern wants a whole package name: it finds libc6 in "libc6 (>= 2)" but not in
        // "libc6-dev", and libqt6core6 is not found in "libqt6core6t64".
        for (const char* package :
             {"libburn4", "libqt6widgets6", "libqt6gui6", "libqt6core6", "qt6-qpa-plugins", "libc6"})
            QVERIFY2(depends.output.contains(
                         QRegularExpression(QStringLiteral("(^|[ ,])%1([ ,(]|$)").arg(QLatin1String(package)))),
                     qPrintable(package + QStringLiteral(" missing from: ") + depends.output));

        // Every dependency is one the system's package sources can provide.
        const QString apt = QStandardPaths::findExecutable(QStringLiteral("apt-get"));
        // Everything above has already been checked at this point; only the resolving is left out
        // when apt-get is absent.
        if (apt.isEmpty())
            QSKIP("apt-get is not available to resolve the dependencies");
        // A simulated install resolves the dependencies without changing the system, so it needs
        // no root rights. The package is given by its path, which apt-get tells from a package
        // name by the slashes.
        const Run resolve =
            run(apt, {QStringLiteral("install"), QStringLiteral("--simulate"), QStringLiteral("--yes"), deb});
        QVERIFY2(resolve.exitCode == 0, qPrintable(resolve.output));
    }

    // The newest entry of the Debian changelog names the package's version, so that a new version
    // cannot be packaged with an old history.
    void theDebianChangelogNamesThePackageVersion()
    {
        if (const QString missing = packagingToolsMissing(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        QString error;
        const QString deb = debianPackage(&error);
        QVERIFY2(!deb.isEmpty(), qPrintable(error));
        const Run version = run(QStandardPaths::findExecutable(QStringLiteral("dpkg-deb")),
                                {QStringLiteral("--field"), deb, QStringLiteral("Version")});
        QVERIFY2(version.exitCode == 0, qPrintable(version.output));
        // The package version is the program's version, a dash and the packaging revision. With
        // version 1.2 the package may be 1.2-1, but 1.2.1-1 does not pass, because the dash has to
        // follow at once.
        QVERIFY2(version.output.trimmed().startsWith(QLatin1String(QUORVEL_VERSION "-")), qPrintable(version.output));
        QFile changelog(QDir(SourceDir).filePath(QStringLiteral("packaging/changelog.Debian")));
        QVERIFY(changelog.open(QIODevice::ReadOnly));
        const QString firstLine = QString::fromUtf8(changelog.readLine()).trimmed();
        // Here the full version counts, revision included: for 1.2-1 the line has to begin with
        // "quorvel (1.2-1) ". A new revision therefore needs a new entry too.
        QVERIFY2(firstLine.startsWith(QStringLiteral("quorvel (%1) ").arg(version.output.trimmed())),
                 qPrintable(firstLine));
    }

    // lintian, pedantic and with its informational tags: any error or warning fails; a pedantic or
    // informational tag that stays must be named, with its reason, in the README's packaging notes.
    void lintianFindsNoErrorOrWarningInThePackage()
    {
#if !QUORVEL_HARDENED
        // QSKIP returns from the test, so in such a build nothing below it runs.
        QSKIP("this build has no hardening flags (a sanitizer or fuzz build, or QUORVEL_HARDENING=OFF): "
              "its package is not one to ship, and lintian judges a hardened build's");
#endif
        if (const QString missing = packagingToolsMissing(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        QString error;
        const QString deb = debianPackage(&error);
        QVERIFY2(!deb.isEmpty(), qPrintable(error));
        const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
        QVERIFY2(!lintian.isEmpty(), "lintian is not installed (scripts/install-deps.sh installs it)");
        // With --fail-on none a tag does not change the exit code, which then only tells whether
        // lintian itself worked; the tags are judged below. --no-cfg keeps a user's own lintian
        // settings out of the result.
        const Run check = run(lintian,
                              {QStringLiteral("--pedantic"), QStringLiteral("--display-info"),
                               QStringLiteral("--display-experimental"), QStringLiteral("--no-cfg"),
                               QStringLiteral("--fail-on"), QStringLiteral("none"), deb},
                              300000);
        // Written to the log even when the test passes, so that the tags that are let through stay
        // visible.
        qInfo().noquote() << "lintian:"
                          << (check.output.trimmed().isEmpty() ? QStringLiteral("no tags") : check.output);
        QVERIFY2(check.exitCode == 0, qPrintable(QStringLiteral("lintian failed: ") + check.output));

        QFile readmeFile(QDir(SourceDir).filePath(QStringLiteral("README.md")));
        QVERIFY(readmeFile.open(QIODevice::ReadOnly));
        const QString readme = QString::fromUtf8(readmeFile.readAll());
        const qsizetype notesStart = readme.indexOf(QLatin1String("### Packaging notes"));
        QVERIFY(notesStart >= 0);
        // The notes run to the next line starting with "#", a heading of any level, sub-headings
        // included. When none follows, the length comes out negative and mid() takes everything to
        // the end. The search starts one character on so that it looks past the heading's own
        // start.
        const QString notes = readme.mid(notesStart, readme.indexOf(QLatin1String("\n#"), notesStart + 1) - notesStart);

        static const QRegularExpression tagLine(QStringLiteral("^([A-Z]): quorvel[^:]*: (\\S+)"),
                                                QRegularExpression::MultilineOption);
        QStringList faults;
        for (auto it = tagLine.globalMatch(check.output); it.hasNext();) {
            const auto match = it.next();
            const QString severity = match.captured(1);
            const QString tag = match.captured(2);
            // Errors and warnings fail whatever the README says. Any other tag passes once the
            // notes name it between backticks, which also keeps a short tag from being found
            // inside a longer one.
            if (severity == QLatin1String("E") || severity == QLatin1String("W"))
                faults << match.captured(0);
            else if (!notes.contains(QLatin1Char('`') + tag + QLatin1Char('`')))
                faults << match.captured(0) + QStringLiteral(" (not named in the README's packaging notes)");
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The installed command reaches the program's entry: with an engine that cannot start it says
    // why on standard error (and then waits in its message box, so it is stopped here).
    void theInstalledCommandStarts()
    {
        // run() is of no use here, since it waits for the program to end and this one stays in its
        // message box.
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program open its box on a machine without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QUORVEL_ENGINE"), QStringLiteral("no-such-engine"));
        program.setProcessEnvironment(env);
        program.start(installed(QStringLiteral("bin/quorvel")), {});
        QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
        const QByteArray reason = "quorvel: the engine backend could not be started:";
        QByteArray err;
        // The result of the wait is dropped on purpose: the check at the end looks at the text
        // itself and can then show what the program printed.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                // The message may arrive in pieces, so the output is added up and the whole of it
                // searched each time. A program that has ended stops the wait early; otherwise it
                // lasts up to a minute.
                err += program.readAllStandardError();
                return err.contains(reason) || program.state() == QProcess::NotRunning;
            },
            60000));
        // Stopped before the check, because a failing QVERIFY2 returns at once and would leave the
        // program running.
        program.kill();
        program.waitForFinished();
        QVERIFY2(err.contains(reason), err.constData());
    }
};

QUORVEL_TEST_MAIN(TestInstall)
#include "test_install.moc"
