#include "app/desktop/fitting_style.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QStyle>
#include <QStyleFactory>

namespace quill::app {

bool StyleFitsLayout(QWidget& window) {
    for (QLineEdit* e : window.findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) {
        const QSize least = e->minimumSizeHint();
        if (least.width() > e->width() || least.height() > e->height()) return false;
    }
    for (QCheckBox* c : window.findChildren<QCheckBox*>(Qt::FindDirectChildrenOnly))
        if (c->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, c) > c->height())
            return false;
    return true;
}

void UseFittingStyle(QWidget& window) {
    if (StyleFitsLayout(window)) return;
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    if (!fusion) return;
    fusion->setParent(&window);
    // A widget's style reaches none of its children: each gets it, the boxes'
    // scroll bars and viewports too.
    window.setStyle(fusion);
    for (QWidget* w : window.findChildren<QWidget*>())
        w->setStyle(fusion);
    // The desktop's style may have widened the text boxes' margins for its
    // own frames; Fusion needs none.
    for (QLineEdit* e : window.findChildren<QLineEdit*>())
        e->setTextMargins(0, 0, 0, 0);
}

} // namespace quill::app
