#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>

class PassTableView;

// What a screen reader meets in a PassTableView: an accessible table whose cells are its children,
// row by row, each cell reading the text the row shows. A cell exists for the screen reader only
// once it has been asked for, so that a table of any number of rows costs what is read of it. The
// header's column titles are the column descriptions.
class PassTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit PassTableAccessible(PassTableView* view);
    ~PassTableAccessible() override;

    // Installs the factory that gives every PassTableView this interface.
    static void install();

    void* interface_cast(QAccessible::InterfaceType type) override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    // The cells asked for so far are forgotten on any change of the rows.
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    PassTableView* view() const;

private:
    void forgetCells();

    mutable QHash<qint64, QAccessible::Id> cells_;
};
