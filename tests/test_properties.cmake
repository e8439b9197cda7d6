# Labels and properties of single tests. ctest reads this file after the tests that
# gtest_discover_tests found (tests/CMakeLists.txt adds it to TEST_INCLUDE_FILES). Discovery
# gives every test of a program the same properties, the label of its area (such as "scan");
# what differs between the tests of one program is set here by test name, using the lists of
# each program's tests that discovery leaves in <area>_tests_TESTS. ctest adds the LABELS set
# here to those a test has. A name that matches no test is ignored: rename a test here too.
# VEXLINK_NGINX_STATE comes from the file in the build tree that includes this one.

# Tests that talk to servers on 127.0.0.1: all of these areas, and single tests elsewhere.
set(net_areas net crawl hostile)
set(server_tests
  CiFormats.ACrawlsSitemapFindingsInTheJsonAndEveryFormat
  FixtureSiteTest.AUrlAsDocumentRootCrawlsTheSite
  VerifyTest.RemoteCheckStoresStatusAndMovedLocation
  VerifyTest.RemoteFailureShowsItsCodeAndLongLinksAreCut)

# Tests that take more than about 2 s (ctest's own timings, normal or sanitizer build, -j2),
# so that `ctest -LE slow` is the quick loop.
set(slow_tests
  DashboardInBrowser.ExampleSite
  DashboardInBrowser.HostileNamesStayText
  HostileBatch.ASecondRunOnTheSameDataDirectoryIsRefused
  HostileBatch.SignalsDuringTheReportCancelTheJob
  HostileServer.EveryRequestEndsWithinItsTimeOuts
  HostileServer.ScanOfLinksToEveryHostileServerFinishes
  HostileTree.HundredThousandEntriesInOneDirectory
  HostileTree.ScansOfATreeThatChangesUnderTheWalkAllEnd
  HostileWalkTest.FiftyMegabyteDocument
  HostileWalkTest.HugeDirectory
  CrawlHostile.ADripIsCutAtTheTimeLimit
  RemoteChecker.ARateLimitedHostIsPacedToWhatItTakes
  RemoteChecker.AnAnswerWithNoRequestLeftHoldsTheNext
  RemoteChecker.RefusalsAreAskedAgainAfterTheirWaitThreeTimesAtMost
  RemoteChecker.ConnectsThatNeverEndFailInTime)

# Tests that race threads against each other on purpose: run them in a loop
# (docs/testing-build.md) and under ThreadSanitizer (the tsan preset).
set(stress_tests
  PrefetchRace.EveryRoundEndsAndHandsTheWalkOnlyTheDocumentItAskedFor
  HostileTree.EntriesThatVanishDuringTheWalkAreRecordedWithoutTheirContent
  HostileTree.ScansOfATreeThatChangesUnderTheWalkAllEnd)

# Suites of the net area whose tests use SharedNginx(): they need the nginx fixture.
set(nginx_suites NginxTest RemoteVerifyTest RemoteScan)

foreach(area IN LISTS net_areas)
  foreach(test IN LISTS ${area}_tests_TESTS)
    list(APPEND server_tests ${test})
  endforeach()
endforeach()
foreach(test IN LISTS server_tests)
  set_tests_properties(${test} PROPERTIES LABELS net)
endforeach()

foreach(test IN LISTS slow_tests)
  set_tests_properties(${test} PROPERTIES LABELS slow)
endforeach()

foreach(test IN LISTS stress_tests)
  set_tests_properties(${test} PROPERTIES LABELS stress)
endforeach()

list(JOIN nginx_suites "|" nginx_suites_regex)
foreach(test IN LISTS net_tests_TESTS)
  if(test MATCHES "^(${nginx_suites_regex})\\.")
    set_tests_properties(${test} PROPERTIES
      FIXTURES_REQUIRED nginx
      ENVIRONMENT "VEXLINK_TEST_NGINX_STATE=${VEXLINK_NGINX_STATE}")
  endif()
endforeach()

# Tests that pick a free X display number: one leaves the number unused on purpose, another
# starts Xvfb on the number it found. Run side by side, both pick the same number and the first
# then reaches the second's server. They take turns.
foreach(test Program.ADisplayThatCannotBeReachedEndsWithTheMessage
             Program.OpensOnAnXDisplayThatIsThere)
  set_tests_properties(${test} PROPERTIES RESOURCE_LOCK x_display_numbers)
endforeach()
