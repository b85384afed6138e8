// Units of one export: the coefficients that turn layout lengths into column widths (characters) and
// row heights (points), and the folder for temporary files.
#pragma once
#include <QString>

class n_dwr_sub {
public:
    double id_x_coef_0 = 32.0;   // layout units per character of column width (unit 0)
    double id_x_coef_1 = 7.0;    // pixels per character
    double id_x_coef_2 = 72.9;   // thousandths of an inch per character
    double id_x_coef_3 = 185.2;  // thousandths of a centimetre per character
    double id_cur_x_coef = 0.0;
    double id_y_coef_0 = 5.1;    // layout units per point of row height (unit 0)
    double id_y_coef_1 = 1.333;  // pixels per point
    double id_y_coef_2 = 13.889; // thousandths of an inch per point
    double id_y_coef_3 = 35.278; // thousandths of a centimetre per point
    double id_cur_y_coef = 0.0;

    // The system's folder for temporary files, ending with a separator; "" when there is none.
    QString of_gettemppath() const;
    double of_get_coef_x(int a_units) const;
    void of_set_cur_units(int ai_units);
    double of_get_cur_coef_x() const { return id_cur_x_coef; }
    double of_get_coef_y(int a_units) const;
    double of_get_cur_coef_y() const { return id_cur_y_coef; }
    double of_get_conv_x() const { return of_get_cur_coef_x() / of_get_coef_x(0); }
    double of_get_conv_y() const { return of_get_cur_coef_y() / of_get_coef_y(0); }
};
