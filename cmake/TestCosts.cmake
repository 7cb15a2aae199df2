# What the slowest tests take, in seconds, on two busy cores (ctest -j4). ctest starts
# the tests of highest cost first. Without the times of an earlier run (a fresh build
# folder) it starts them in the order they are listed, and a long test that comes late
# lengthens the whole run by its own time; started early, it runs beside the short ones.
# A test given here keeps this cost over the measured one: keep the table near the truth
# when a test grows much faster or slower.
#
# Each entry: the test executable, a regular expression for whole test names, the cost.
# The first entry that matches a test gives its cost.
set(TESSARO_TEST_COSTS
  tessaro_app_test "SyncProgressSessionTest\\.TheButtonsSynchronisation.*" 26
  tessaro_app_test "OptionsSessionTest\\..*" 20
  tessaro_app_test "SetUpWizardJourneyTest\\.ANewUsersSetUp.*" 17
  tessaro_app_test "RestoreSessionTest\\..*" 17
  tessaro_app_test "ListPlaceSessionTest\\..*" 11
  tessaro_app_test "WindowJourneyTest\\.EveryViewInTurn.*" 9
  tessaro_app_test "SetUpWizardJourneyTest\\.AProfileMadeInArabic.*" 8
  tessaro_app_test "WindowJourneyTest\\.(AnItemWindow|EveryViewInJapanese).*" 7
  tessaro_app_test "ProgramSessionTest\\..*" 4
  tessaro_app_test ".*(Session|Journey)Test\\..*" 3
  kessaro_crawler_test "RunningCrawler\\.AnswersEveryCommandAsLaidOut" 21
  kessaro_crawler_test "UploadingCrawler\\.(SuspendAndShutdown|UploadsATree).*" 11
  kessaro_crawler_test "RunningCrawler\\.(RefusesBadMessages|QueueStateComesBack).*" 8
  kessaro_crawler_test "(RunningCrawler|UploadingCrawler|CrawlerService)\\..*" 5
  tessaro_sync_test "RandomHistories\\..*" 18
  tessaro_sync_test "ProfileTest\\.ASetUpKilledOnItsLaterPages.*" 5
  tessaro_adaptors_wincalendar_test "WindowsCalendar\\.AHundredThousandEvents.*" 14
  tessaro_adaptors_outlook_test "MapiDbHostileStoreTest\\.AThrowAtAnyCall.*" 15
  tessaro_adaptors_exchange_test "AnswerReaderMemory\\.AnAnswerJustUnderTheCap.*" 7
  tessaro_ui_main_window_test "MainWindowFaultsTest\\.AnExitArriving.*" 9
  tessaro_ui_main_window_test "MainWindowItemCommandsTest\\.ASynchronisationPuts.*" 8
  kessaro_sync_engine_test "BackupKillTest\\..*" 9
  packaging_test "ExecutableAllocator\\.AChildForked.*" 7
  kessaro_storage_test "LunderRawDriverTest\\.AStalledService.*" 7
  tessaro_internet_test "DovecotTest\\.RefusedLogins.*" 7
  nubilo_own_engine_test "OwnEngineTest\\.EveryFileIsUploadedOnce.*" 7
  kessaro_adapter_impl_test "Provider2ExportsTest\\.BackupsKilled.*" 5
  platform_text_test "FormatUnderCommaLocale\\..*" 6
  platform_files_test "StatusReadersTest\\.RandomFoldersInFlight.*" 6)

# Gives the tests of `exe` that the table names their cost, once ctest has listed them.
function(tessaro_test_costs exe)
  set(script "")
  set(entries ${TESSARO_TEST_COSTS})
  while(entries)
    list(POP_FRONT entries entry_exe pattern cost)
    if(entry_exe STREQUAL exe)
      string(APPEND script "  if(name MATCHES [==[^(${pattern})$]==])\n"
                           "    set_tests_properties(\"\${name}\" PROPERTIES COST ${cost})\n"
                           "    continue()\n"
                           "  endif()\n")
    endif()
  endwhile()
  if(NOT script)
    return()
  endif()
  # Read after the listing's own file, which names the tests in ${exe}_TESTS.
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_costs.cmake)
  file(WRITE ${file} "foreach(name IN LISTS ${exe}_TESTS)\n${script}endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
