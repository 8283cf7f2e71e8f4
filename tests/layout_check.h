// What a fixed layout must hold, whatever the font: every control inside its window and none
// over another.
#pragma once

#include <QWidget>
#include <gtest/gtest.h>
#include <vector>

inline void expectInsideAndApart(const QWidget& window, const std::vector<QWidget*>& controls) {
    const QRect inside = window.rect();
    for (std::size_t a = 0; a < controls.size(); ++a) {
        const QRect r = controls[a]->geometry();
        EXPECT_FALSE(r.isEmpty()) << controls[a]->objectName().toStdString() << " #" << a;
        EXPECT_TRUE(inside.contains(r)) << "#" << a << " lies outside its window";
        for (std::size_t b = a + 1; b < controls.size(); ++b)
            EXPECT_FALSE(r.intersects(controls[b]->geometry())) << "#" << a << " covers #" << b;
    }
}

// `controls` stand one under the other in this order, their left edges in line.
inline void expectColumn(const std::vector<QWidget*>& controls) {
    for (std::size_t k = 1; k < controls.size(); ++k) {
        EXPECT_GE(controls[k]->geometry().top(), controls[k - 1]->geometry().bottom()) << "#" << k;
        EXPECT_EQ(controls[k]->geometry().left(), controls[0]->geometry().left()) << "#" << k;
    }
}
