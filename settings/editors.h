// The master-data editors and their delete dialogs, each an instance of the editor frame.
#pragma once
#include "settings/editor_frame.h"

namespace kestova {

// Conversion schemes: everybody reads, an administrator adds, saves and deletes.
class w_setautopoints : public MasterEditor {
    Q_OBJECT
public:
    w_setautopoints();

protected:
    bool openPreparation() override;
    bool mayChange() override { return require_level9(); }
    int checkItem(int row, const QString& column, const QString& data) override;
    bool mayWrite() override;
};

// Units: the all-units unit is kept out of the grid; numbers count from 0; the editor stays open.
class w_setunit : public MasterEditor {
    Q_OBJECT
public:
    w_setunit();

protected:
    bool openPreparation() override;
    bool mayChange() override { return require_level9(); }
    long firstKey() const override { return 0; }
    bool reservedKey(long n) const override;
    QString nameDuplicateText() const override { return "当前机构名称号与第%1条记录的机构名称重复"; }
    // A unit that operators, cards, goods, gifts, staff, unit accounts or the journal still name keeps
    // its number: a new number is refused where it is typed and again inside the save.
    int checkItem(int row, const QString& column, const QString& data) override;
    bool mayWrite() override;
};

// Marketing staff of the operator's unit (every unit for unit 0); numbers are five characters.
class w_setyuangong : public MasterEditor {
    Q_OBJECT
public:
    w_setyuangong();

protected:
    bool openPreparation() override;
    void fillNewRow(int row) override;
    int checkItem(int row, const QString& column, const QString& data) override;
};

// Points goods of the operator's unit (every unit for unit 0).
class w_setjfsp : public ExportingEditor {
    Q_OBJECT
public:
    w_setjfsp();

protected:
    bool openPreparation() override;
    void fillNewRow(int row) override;
};

// Redemption gifts of the operator's unit (every unit for unit 0), with their stock.
class w_setjfdhsp : public ExportingEditor {
    Q_OBJECT
public:
    w_setjfdhsp();

protected:
    bool openPreparation() override;
    void fillNewRow(int row) override;
    int checkItem(int row, const QString& column, const QString& data) override;
};

// Coupon classes: only the six limits are typed; the editor stays open after a save.
class w_setyh_class : public MasterEditor {
    Q_OBJECT
public:
    w_setyh_class();

protected:
    void fillNewRow(int) override {}
};

class w_delauto : public DeleteDialog {
    Q_OBJECT
public:
    w_delauto();

protected:
    bool mayDelete() override { return require_level9(); }
};

// Deletes a unit that nothing uses any more; the head office and the all-units unit stay.
class w_delunit : public DeleteDialog {
    Q_OBJECT
public:
    w_delunit();
    void onOpen() override;

protected:
    bool mayDelete() override { return require_level9(); }
    std::pair<QString, QString> refusal(const QVariant& key) override;
    QString scopeCondition(QVariantList& params) const override;
};

// Deletes a staff member of the operator's unit (any unit for unit 0).
class w_delyuangong : public DeleteDialog {
    Q_OBJECT
public:
    w_delyuangong();

protected:
    QString scopeCondition(QVariantList& params) const override;
};

class w_deljfsp : public DeleteDialog {
    Q_OBJECT
public:
    w_deljfsp();
};

class w_deljfdhsp : public DeleteDialog {
    Q_OBJECT
public:
    w_deljfdhsp();

protected:
    void afterLookUp(const QString& typed, const QString& unit) override;
};

class w_delyh_class : public DeleteDialog {
    Q_OBJECT
public:
    w_delyh_class();
};

}  // namespace kestova
