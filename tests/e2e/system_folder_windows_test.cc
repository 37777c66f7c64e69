// The exporter found in the system folder, before PATH. A test binary of its
// own, run alone (RUN_SERIAL): while the stand-in sits in the system folder,
// every other run would find it too.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "e2e/run_fixture.h"
#include "platform/code_page.h"

namespace {

TEST(ExportWindows, TheSystemFolderComesBeforePath) {
  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  std::string folder = wide_to_cp932(system);
  std::replace(folder.begin(), folder.end(), '\\', '/');
  const std::string placed = folder + "/kalvo.exe";
  ASSERT_FALSE(exists(placed));
  copy_executable(KALVO_STUB, placed);
  TempDir path_dir;
  copy_executable(KALVO_STUB, path_dir / "kalvo.exe");

  Workplace w(false);
  write_file(w.dir / "パパ200212.sch", schedule_csv());
  const RunResult r = w.run({"パパ200212.sch", "tolv.csv", "2002/12/15"}, {"PATH=" + path_dir.path});
  remove_path(placed);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(w.exporter_calls().size(), 1u);
  EXPECT_EQ(w.exporter_calls()[0][0], placed);
}

}  // namespace
