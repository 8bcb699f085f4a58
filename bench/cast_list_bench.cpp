// The cast memory window's list on a long directory: an instrument listing 1,000 and 10,000
// casts, the lines arriving as the reply parser hands them over (at most 200 waiting at a time,
// the directory queue's size), each poll of the window taking what is waiting and drawing the
// list (offscreen); then "Select All" on the full list, and a click on one row of it (the
// list's selection handed to the window and drawn again), and the window drawn again from its
// model with the list unchanged, as every step of a download does for its progress. Counters: the longest stretch in which
// the message loop could not run ("stall_ms", one poll or the click with its drawing) and the
// whole time ("total_ms": every poll of the listing, or the click).
#include "foundation/CommonSettings.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"
#include "operations/gui/TransferFilesForm.h"

#include "BenchApp.h"
#include "CommandStall.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kSlot = 0;
// The most directory lines that wait for the window's poll at once.
constexpr int kQueued = 200;

struct Rig {
    QTemporaryDir settings;
    QTemporaryDir folder;
    qm::FakeWaitClock clock;
    qm::ScriptedInteraction ui;
    QString savedFolder = qm::LastSaveFolder;

    Rig()
    {
        BenchApp("cast_list_bench");
        qm::SetSettingsFolder(settings.path());
        qm::ResetLink(kSlot);
        qm::setWaitClock(&clock);
        ui.install();
        qm::LastSaveFolder = folder.path();
        qm::WindowRecord& rec = qm::WindowRecords(kSlot);
        rec.InstType = qm::TypeMerlin;
        rec.State = 4;
        rec.DirectoryLines.SetMaxSize(kQueued);
    }
    ~Rig()
    {
        qm::ResetLink(kSlot);
        qm::setWaitClock(nullptr);
        qm::setInteraction(nullptr);
        qm::LastSaveFolder = savedFolder;
        qm::SetSettingsFolder(QString());
    }
};

// Lists `casts` casts into the window, a queue's worth per poll (200 ms apart); every poll is
// measured. The list is complete and reported loaded at the end.
qmbench::CommandStall listDirectory(qm::TransferFilesForm& form, qm::FakeWaitClock& clock, int casts)
{
    qm::WindowRecord& rec = qm::WindowRecords(kSlot);
    rec.DirectoryComplete = 0; // as the directory request leaves it
    qmbench::CommandStall worst;
    double total = 0;
    auto poll = [&] {
        clock.advance(200);
        const qmbench::CommandStall s = qmbench::MeasureCommand([&] { form.model().pollDirectory(); });
        worst.keepWorst(s);
        total += s.totalMs;
    };
    rec.DirectoryLines.Add(QStringLiteral("'Cast  Start  Duration  Records"));
    for (int n = 1; n <= casts; ++n) {
        if (rec.DirectoryLines.size() >= kQueued - 1)
            poll();
        rec.DirectoryLines.Add(QStringLiteral("'%1  01/02/24 10:%2:00  00:%3:00  %4")
                                   .arg(n, 5)
                                   .arg(n % 60, 2, 10, QLatin1Char('0'))
                                   .arg(n % 60, 2, 10, QLatin1Char('0'))
                                   .arg(n * 37 % 100000, 6));
    }
    if (rec.DirectoryLines.size() >= kQueued - 1)
        poll();
    rec.DirectoryLines.Add(QStringLiteral("'Memory: 5000000 records used, 99950 free"));
    poll();
    poll();
    worst.totalMs = total;
    return worst;
}

void BM_CastListFill(benchmark::State& state)
{
    Rig rig;
    const int casts = static_cast<int>(state.range(0));
    qmbench::CommandStall worst;
    for (auto _ : state) {
        state.PauseTiming();
        auto form = std::make_unique<qm::TransferFilesForm>(kSlot);
        form->show();
        form->model().load();
        QApplication::processEvents();
        state.ResumeTiming();
        worst.keepWorst(listDirectory(*form, rig.clock, casts));
        if (form->DirList->topLevelItemCount() != casts || form->model().directoryPollActive()) {
            std::fprintf(stderr, "%d rows listed of %d, poll %s\n", form->DirList->topLevelItemCount(), casts,
                         form->model().directoryPollActive() ? "still active" : "ended");
            state.SkipWithError("the directory was not listed whole");
            break;
        }
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
    worst.report(state);
}
BENCHMARK(BM_CastListFill)->Arg(1000)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CastListSelectAll(benchmark::State& state)
{
    Rig rig;
    const int casts = static_cast<int>(state.range(0));
    qmbench::CommandStall worst;
    for (auto _ : state) {
        state.PauseTiming();
        auto form = std::make_unique<qm::TransferFilesForm>(kSlot);
        form->show();
        form->model().load();
        listDirectory(*form, rig.clock, casts);
        QApplication::processEvents();
        state.ResumeTiming();
        worst.keepWorst(qmbench::MeasureCommand([&] { form->SelectAllButton->click(); }));
        if (form->DirList->selectedItems().size() != casts) {
            state.SkipWithError("not every cast was selected");
            break;
        }
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
    worst.report(state);
}
BENCHMARK(BM_CastListSelectAll)->Arg(1000)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CastListClickOneRow(benchmark::State& state)
{
    Rig rig;
    const int casts = static_cast<int>(state.range(0));
    auto form = std::make_unique<qm::TransferFilesForm>(kSlot);
    form->show();
    form->model().load();
    listDirectory(*form, rig.clock, casts);
    QApplication::processEvents();
    qmbench::CommandStall worst;
    int row = 0;
    for (auto _ : state) {
        row = (row + 997) % casts;
        // What a plain click does to the list: that row alone selected.
        worst.keepWorst(qmbench::MeasureCommand([&] {
            form->DirList->setCurrentItem(form->DirList->topLevelItem(row), 0, QItemSelectionModel::ClearAndSelect);
        }));
        if (!form->model().shown().rows[static_cast<size_t>(row)].selected) {
            state.SkipWithError("the click did not reach the window");
            break;
        }
    }
    worst.report(state);
}
BENCHMARK(BM_CastListClickOneRow)->Arg(1000)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CastListRedrawnUnchanged(benchmark::State& state)
{
    Rig rig;
    const int casts = static_cast<int>(state.range(0));
    auto form = std::make_unique<qm::TransferFilesForm>(kSlot);
    form->show();
    form->model().load();
    listDirectory(*form, rig.clock, casts);
    // Every tenth cast chosen for the download.
    std::vector<bool> chosen(static_cast<size_t>(casts));
    for (int row = 0; row < casts; row += 10)
        chosen[static_cast<size_t>(row)] = true;
    form->model().setSelection(chosen);
    QApplication::processEvents();
    qmbench::CommandStall worst;
    for (auto _ : state)
        worst.keepWorst(qmbench::MeasureCommand([&] { form->refresh(); }));
    if (form->DirList->selectedItems().size() != (casts + 9) / 10)
        state.SkipWithError("the selection was not shown");
    worst.report(state);
}
BENCHMARK(BM_CastListRedrawnUnchanged)->Arg(1000)->Arg(10000)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
