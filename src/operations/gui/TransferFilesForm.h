#pragma once
// The cast memory window ("<type> Logged Data") of one data window: the instrument's directory
// of logged casts, the download of the selected casts into files, and their erasure. A thin view
// over CastMemory, which holds everything it shows and does everything its buttons ask.
//
// The window is not modal. Two timers drive it: the directory poll every 200 ms and the running
// download or deletion every 50 ms (beside the data window's serial-input tick). Closing it by
// any means ends a running download or deletion cleanly first: a download closed from the
// title bar is asked to stop, and the window goes by itself once the stop has settled.
#include "operations/CastMemory.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace qm {

class TransferFilesForm : public QWidget, private CastMemoryHost {
public:
    // The window of the data window in slot; open() asks for the directory.
    explicit TransferFilesForm(int slot, QWidget* parent = nullptr);
    ~TransferFilesForm() override;

    CastMemory& model() { return *model_; }

    QTreeWidget* DirList = nullptr;
    QLabel* Status = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* MemStatusBox = nullptr;
    QPushButton* RefreshButton = nullptr;
    QPushButton* SelectAllButton = nullptr;
    QPushButton* ClearButton = nullptr;
    QPushButton* transfer_button = nullptr;
    QPushButton* CancelCmnd = nullptr;
    QPushButton* BrowseButton = nullptr;
    QLabel* FileNameLabel = nullptr;
    QLineEdit* FileName_text = nullptr;
    QCheckBox* DatCheck = nullptr;
    QLabel* TimeText = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* Label1 = nullptr;
    QTimer* Timer1 = nullptr;

    // Redraws every control from the model.
    void refresh();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    // CastMemoryHost
    void changed() override { refresh(); }
    void directoryLoaded() override;
    int closeRecording(int slot) override;
    bool pickFolder(const QString& start, QString& chosen) override;
    void beep() override;

    void selectionChanged();

    std::unique_ptr<CastMemory> model_;
    QTimer* stepTimer_ = nullptr;
    bool refreshing_ = false;
    bool closeWhenIdle_ = false; // closed during a download: goes once it has stopped
};

// "Transfer": opens the slot's cast memory window, asking the instrument for its directory, or
// only brings an open one to the front.
void TransferCommand(int slot, QWidget* parent = nullptr);
// The slot's cast memory window, or nullptr; its window link keeps it.
TransferFilesForm* TransferFormFor(int slot);
// The slot's data window has gone: its cast memory window goes too, a download or deletion still
// running there (the program ending) ended cleanly first.
void CloseTransferForm(int slot);

} // namespace qm
