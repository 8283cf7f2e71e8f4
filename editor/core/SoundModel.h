// The sounds of the open archive as a list model: one row per loaded sound, row i being sound i,
// showing the described row text ("%3i. %s"). Views and commands take a sound's number from the
// NumberRole, which is the leading number of the row's text, as it has always been read back.
// The other roles describe the sound: its name, format, duration, loudness (measured off the GUI
// thread when first asked for; dataChanged tells when it has come) and whether it was replaced
// in this window. QtCore only: the window draws replaced rows its own way.
#pragma once

#include "File.h"
#include "Record.h"

#include <QAbstractListModel>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class SoundModel : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Role {
        NumberRole = Qt::UserRole + 1, // int: the sound the row names
        NameRole,                      // QString: the name after "%3i. "
        FormatRole,                    // QString: "PCM 8-bit mono 8000 Hz, 1.20 s" and the like
        DurationRole,                  // double: seconds
        LoudnessRole,                  // QString: "loudness -23.0 LUFS", "silent"; none until known
        ReplacedRole,                  // bool: replaced in this window and not undone
    };
    // Qt::ToolTipRole gives the row's tip: its format, duration and loudness, "replaced" when it
    // was.

    explicit SoundModel(QObject* parent = nullptr);
    ~SoundModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // A row's text can be changed, as a list box's can; its number is read from it.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The rows of a newly loaded archive (`rows` and `records` of the same length), or none.
    void reset(const QStringList& rows, const std::vector<sfx::RECORD>& records);
    // The archive was rewritten: its entries now, so formats and durations follow; loudness is
    // measured again.
    void setRecords(const std::vector<sfx::RECORD>& records);
    // Which sounds are replaced now.
    void setReplaced(const std::set<std::uint32_t>& replaced);
    // Where loudness is measured from: the archive as loaded (its identity checked when it is
    // read, so another file is never measured by these entries), or nowhere (none while a job
    // writes, or when the archive changed on disk).
    void setMeasurable(std::string archive, std::optional<sfx::FileIdentity> loaded);

    // The row's text, its sound number and its name, for row `row`.
    QString rowText(int row) const;
    int number(int row) const;
    QString name(int row) const;
    // The tip of row `row`: format, duration and loudness if measured (asking for it if not).
    QString tip(int row) const;

  private:
    struct Measure;
    void measure(int row) const;
    void measured(quint64 generation, int row, const QString& text);

    QStringList rows_;
    std::vector<sfx::RECORD> records_;
    std::set<std::uint32_t> replaced_;
    std::string archive_;
    std::optional<sfx::FileIdentity> loaded_; // none: nothing is measured now
    quint64 generation_ = 0;                  // a measurement of an older state is dropped
    // Loudness by row: known (possibly empty: cannot be measured) or being measured.
    mutable std::map<int, std::optional<QString>> loudness_;
    std::shared_ptr<Measure> measure_;
};
