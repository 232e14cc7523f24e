#include "app/desktop_access.h"

#include <QKeyEvent>
#include <QPushButton>

#include "app/form1.h"

namespace quill::app {
namespace {

void describe(QWidget* w, const char* name, const char* description = nullptr) {
    w->setAccessibleName(QString::fromUtf8(name));
    if (description) w->setAccessibleDescription(QString::fromUtf8(description));
}

// QPushButton takes Return only as the default button of a dialog; the
// button's own autoDefault would also make some styles shrink its face.
class ReturnClicks : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if (key->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || !button->isEnabled()) return false;
        if (!key->isAutoRepeat()) button->click();
        return true;
    }
};

} // namespace

void NameControlsForScreenReaders(TForm1& f) {
    describe(f.FileListBox1, "Файлы папки",
             "Файлы рабочей папки в том порядке, в каком они переименовываются");
    // Memo1's description tells its marked lines.
    describe(f.Memo1, "Новые имена");
    describe(f.Edit1, "Первое число", "Первое число последнего файла списка, после просмотра");
    describe(f.Edit2, "Второе число", "Второе число последнего файла списка, после просмотра");
    describe(f.Edit3, "Префикс первого числа", "Ставится перед первым числом");
    describe(f.Edit4, "Префикс второго числа", "Ставится перед вторым числом, когда оно есть");
    describe(f.Edit5, "Имя-префикс", "Начало каждого нового имени");
    describe(f.Edit6, "Разделитель", "Ставится между первым и вторым числом");
    describe(f.Edit7, "Расширение", "Конец каждого нового имени");
    describe(f.Memo2, "Найти", "Строки, которые ищутся в старом имени");
    describe(f.Memo3, "Поставить", "Слова для нового имени, парные строкам списка «Найти»");
}

void ClickButtonsOnReturn(TForm1& f) {
    auto* filter = new ReturnClicks(&f);
    for (QPushButton* b : {f.Button1, f.Button2, f.Button3})
        b->installEventFilter(filter);
}

} // namespace quill::app
