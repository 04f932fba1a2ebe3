#pragma once

class QTableWidget;

// Qt's accessible table shows the text of every cell but none of the widgets set into cells, so a
// screen reader cannot reach the buttons of a row. After this call each accessible cell of the table
// holds its cell widget as its child.
void exposeCellWidgets(QTableWidget *table);
