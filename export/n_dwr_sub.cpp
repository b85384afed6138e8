/*
 * Picks the width and height coefficients for a layout unit and finds the temporary folder.
 * of_set_cur_units has to run before the current coefficients and the conversion factors are read,
 * as they are 0 until then.
 */
#include "export/n_dwr_sub.h"

#include <QDir>
#include <QFileInfo>

QString n_dwr_sub::of_gettemppath() const
{
    const QString t = QDir::tempPath();
    if (t.isEmpty() || !QFileInfo(t).isDir())
        return QString();
    // Qt paths use '/', so the separator is tested and added before the native conversion.
    return QDir::toNativeSeparators(t.endsWith('/') ? t : t + '/');
}

double n_dwr_sub::of_get_coef_x(int a_units) const
{
    switch (a_units) {
    case 1: return id_x_coef_1;
    case 2: return id_x_coef_2;
    case 3: return id_x_coef_3;
    default: return id_x_coef_0;
    }
}

double n_dwr_sub::of_get_coef_y(int a_units) const
{
    switch (a_units) {
    case 1: return id_y_coef_1;
    case 2: return id_y_coef_2;
    case 3: return id_y_coef_3;
    default: return id_y_coef_0;
    }
}

void n_dwr_sub::of_set_cur_units(int ai_units)
{
    id_cur_x_coef = of_get_coef_x(ai_units);
    id_cur_y_coef = of_get_coef_y(ai_units);
}
