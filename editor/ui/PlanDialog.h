// The dialog of a batch's plan: every sound with what it is now and what it becomes, the problems
// that stop the write and what else the user should know, and the button that writes. For a
// folder's plan, the replace dialog's two boxes too; changing one ends the dialog so the plan is
// made again. It shows a sondera::PlanView and gives back a sondera::PlanChoice; the editor does
// the rest.
#pragma once

#include "Prompts.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;

class PlanDialog : public QDialog {
    Q_OBJECT

  public:
    PlanDialog(const sondera::PlanView& view, QWidget* owner);

    // How the dialog was left, once it has finished.
    sondera::PlanChoice choice() const { return choice_; }

    QTreeWidget* table() const { return table_; }
    QLabel* problems() const { return problems_; } // hidden when there are none
    QLabel* notes() const { return notes_; }       // likewise
    QLabel* summary() const { return summary_; }
    QPushButton* writeButton() const { return write_; }
    QPushButton* cancelButton() const { return cancel_; }
    QCheckBox* convertBox() const { return convert_; } // null where the plan has no boxes
    QCheckBox* matchBox() const { return match_; }

  private:
    void boxChanged(QCheckBox* box);

    sondera::PlanChoice choice_;
    QTreeWidget* table_ = nullptr;
    QLabel* problems_ = nullptr;
    QLabel* notes_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* write_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QCheckBox* convert_ = nullptr;
    QCheckBox* match_ = nullptr;
};
