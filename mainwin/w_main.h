// The main window `main`: the launcher of every counter function and the dashboard with the clock, the
// journal list of the chosen period and operator, the counters and the birthday line.
#pragma once
#include "mainwin/dashboard.h"
#include "runtime/controls.h"
#include "runtime/window.h"

#include <QComboBox>
#include <QDateTime>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <functional>

namespace kestova {

class JournalList;

// A one-line text label on a coloured band. The bands of the design are as high as their text's point size,
// lower than the line height of the Chinese faces on this system, which a plain label centres and so cuts
// at the bottom, underline included. This one centres the box the Chinese characters fill instead.
class BandLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// A band label that reports clicks (the birthday line).
class ClickLabel : public BandLabel {
    Q_OBJECT
public:
    using BandLabel::BandLabel;
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

class w_main : public rt::Window {
    Q_OBJECT
public:
    w_main();
    ~w_main() override;

    void onOpen() override;
    void onTimer() override;
    bool onCloseQuery() override { return false; }

    // The system title that follows the merchant name in the title line.
    static QString systemTitle();

    // Reads the pictures and opens the font faces the main window shows, so that its first paint finds
    // them ready: the first use of a face or of a picture format loads its file or plugin.
    static void prepareResources();

    // Scales the window and its controls from a 1024 x 768 design screen to a screen of the given size
    // (the current screen when none is given). No handler calls it. Returns 0.
    int rsize_control(QSize screen = QSize());

    // Launchers: click handlers of the pictures and links. Each returns -1 when the connection check
    // fails or the export is refused, otherwise 0.
    long p_4_clicked();
    long p_2_clicked();
    long p_3_clicked();
    long p_11_clicked();
    long p_5_clicked();
    long p_8_clicked();
    long p_10_clicked();
    long p_6_clicked();
    long p_7_clicked();
    long st_12_clicked();
    long phl_4_clicked();
    long phl_help_clicked();
    // The statistics report of the statistics link.
    long phl_3_clicked();

    // Key-down handling of the six launcher pictures.
    long launcher_key(rt::PictureButton* p);

    // Selection handlers of the period and operator lists (user selections only).
    void ddlb_1_selectionchanged(int index);
    void ddlb_2_selectionchanged(int index);

    // Header-click sorting of the journal list.
    void f_dwsort(const QString& clickedObject);

    // Opens the help file with the desktop's default application; replaceable for tests.
    static std::function<void(const QString&)>& helpOpener();

    // Controls, in create order.
    rt::PictureButton* p_11;
    QLabel* st_18;
    QLabel* st_17;
    rt::PictureButton* p_10;
    QLabel* p_9;
    QLabel* st_16;
    QLabel* st_15;
    QLabel* st_14;
    QLabel* st_13;
    ClickLabel* st_12;
    QLabel* st_9;
    QLabel* st_8;
    QLabel* st_7;
    QLabel* st_6;
    rt::PictureButton* phl_4;
    rt::PictureButton* phl_3;
    QComboBox* ddlb_2;
    QComboBox* ddlb_1;
    rt::PictureButton* p_8;
    QLabel* st_11;
    QLabel* st_10;
    rt::PictureButton* phl_2;
    rt::PictureButton* phl_1;
    rt::PictureButton* p_7;
    rt::PictureButton* p_6;
    rt::PictureButton* p_5;
    rt::PictureButton* p_4;
    rt::PictureButton* p_3;
    rt::PictureButton* p_2;
    QLabel* st_2;
    QLabel* st_5;
    QLabel* st_4;
    QLabel* st_3;
    QLabel* st_1;
    JournalList* dw_1;
    QLabel* p_1;

    // Instance variables: the operators of a supervisor's list (built at opening), the timer's busy
    // flag and the card number typed on the transaction pictures.
    QStringList v_sxczy;
    int flag_in_timer = 0;
    QString i_cardno;
    // The entry of the period list whose journal is shown (the list shows it again after a cancelled
    // custom period).
    int m_periodInForce = -1;

    // The cake picture shown now (its legacy name).
    QString cakePicture() const { return m_cake; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    bool event(QEvent* e) override;

private:
    void createControls();
    // Gives the focus back to the launcher that had it last (the add-points launcher at first) when a
    // picture that no key reaches holds it.
    void focusBackToLaunchers();
    // The Up and Down targets of the SMS, settings and exit pictures.
    QHash<QObject*, std::pair<QWidget*, QWidget*>> m_columnKeys;
    QPointer<rt::PictureButton> m_lastLauncher;
    // Opens a launcher's target; a target that is not part of this installation is reported.
    int openTarget(const QString& name, const QString* parm = nullptr);
    // Probes the connection, then opens `target`; -1 when the probe failed.
    long openChecked(const QString& target);
    // Opens `target` when the operator holds permission `position`; otherwise shows `refusal`.
    int openGuarded(int position, const QString& target, const char* refusal);
    void clock();
    // Rebuilds the journal list: assigns the data view anew when `fresh`, binds it, sets the statement,
    // applies the balance-column rule, retrieves and scrolls to the last row, then commits.
    long rebuildList(const Statement& s, bool fresh);
    void balanceColumns();
    // The filters' reload of the list for the period and the selected operator entry, with its title.
    void filterList(const JournalPeriod& period);
    void counters();
    void birthdayLine();
    // The member counters and the birthday line of the opening, made once the window has painted (both
    // read every member of a large shop); the timer's first tick makes them should no paint come.
    bool m_figuresDue = false;
    void dueFigures();
    void setCake(const QString& legacyName);
    // The launcher function of a picture; `byKey` for the Enter route (typed card numbers go along).
    long launch(rt::PictureButton* p, bool byKey);
    // The timer's connection check: the failure is shown once per outage; while it lasts the ticks
    // probe quietly and reconnect every kReconnectSeconds, and refresh again once it answers.
    bool connectionUp();
    static constexpr int kReconnectSeconds = 10;
    bool m_dbDown = false;
    QDateTime m_lastReconnect;
    QList<QWidget*> m_controls;
    QString m_cake;
};

}  // namespace kestova
