// A Qt style plugin that looks into the real program from inside: loaded
// with QT_STYLE_OVERRIDE=quillprobe (and QT_PLUGIN_PATH), it waits until the
// main window shows its file list, writes the working directory and the
// list's lines to the file named by QUILL_PROBE_OUT and closes the program.
// A message box that comes up first is written instead, so a start that
// went wrong shows in the test's output. With QUILL_PROBE_SHOT it also saves
// a picture of the window there (PNG). The program itself is unchanged.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QMessageBox>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStylePlugin>
#include <QTimer>

namespace {

void write(const QStringList& lines) {
    QFile out(qEnvironmentVariable("QUILL_PROBE_OUT"));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

// True once it has written what it saw.
bool look() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
            write({QStringLiteral("message: ") + box->text()});
            return true;
        }
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* list = w->findChild<QListView*>(QStringLiteral("FileListBox1"));
        if (!list || !list->isVisible() || !list->model()) continue;
        QStringList lines{QStringLiteral("cwd: ") + QDir::currentPath()};
        for (int row = 0; row < list->model()->rowCount(); ++row)
            lines << list->model()->index(row, 0).data().toString();
        write(lines);
        if (const QString shot = qEnvironmentVariable("QUILL_PROBE_SHOT"); !shot.isEmpty())
            w->grab().save(shot, "PNG");
        return true;
    }
    return false;
}

class ListProbe : public QStylePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QStyleFactoryInterface_iid FILE "list_probe.json")

public:
    QStyle* create(const QString& key) override {
        if (key.compare(QLatin1String("quillprobe"), Qt::CaseInsensitive) != 0) return nullptr;
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, qApp, [] {
            if (look()) QApplication::exit(0);
        });
        timer->start(50);
        return new QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
};

} // namespace

#include "list_probe.moc"
