# Precompiled headers. Nearly every source file and test program parses the same Qt and standard
# headers again; each library below parses them once, and all test programs share one copy.
#
# GCC uses a precompiled header only where it was made with the same flags (PIC or PIE, -O, the
# sanitizers) and where every macro defined when it was made is defined alike (extra macros that the
# headers never test are fine). So each library has its own (PIC, its own *_EXPORTS macro), and the
# test programs reuse one made by a small program that links only what every test links. CMake
# adds -Winvalid-pch: with NUVEXA_WERROR a header that cannot be used fails the build instead of
# silently costing the time again.
#
# Only system headers are listed (by <name>), so the generated header reads the same in every
# checkout and a change to a project header rebuilds no more than it did.

set(NUVEXA_PCH_CORE
  <algorithm> <functional> <memory> <optional> <utility> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QJsonValue> <QList> <QLoggingCategory> <QMap> <QMetaType> <QObject>
  <QPointer> <QSet> <QString> <QStringList> <QTimer> <QUrl> <QUuid>
  <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest>)
set(NUVEXA_PCH_GUI ${NUVEXA_PCH_CORE}
  <QAbstractItemView> <QApplication> <QCheckBox> <QClipboard> <QDialog> <QEvent> <QFrame>
  <QGuiApplication> <QHBoxLayout> <QHeaderView> <QKeyEvent> <QLabel> <QLineEdit> <QMenu>
  <QMessageBox> <QMouseEvent> <QPainter> <QPainterPath> <QPushButton> <QScreen> <QScrollBar>
  <QShowEvent> <QStyle> <QStyledItemDelegate> <QToolButton> <QVBoxLayout> <QWidget>)
set(NUVEXA_PCH_TESTS ${NUVEXA_PCH_GUI}
  <QProcess> <QScopeGuard> <QSignalSpy> <QTabWidget> <QTemporaryDir> <QTest> <QThread>)

# nuvexa_add_test_pch_host(): the program that makes the header all test programs share. Qt's test
# macros carry the folder of the program that uses them, so it sits in the tests' folder.
function(nuvexa_add_test_pch_host)
  if(NOT NUVEXA_PCH)
    return()
  endif()
  add_executable(nuvexa_testpch ${PROJECT_SOURCE_DIR}/cmake/pchmain.cpp)
  # It links only what every test program links: a test program that links more only adds macros
  # that the headers never test.
  target_link_libraries(nuvexa_testpch PRIVATE nuvexa_testcommon)
  set_target_properties(nuvexa_testpch PROPERTIES AUTOMOC OFF)
  target_precompile_headers(nuvexa_testpch PRIVATE ${NUVEXA_PCH_TESTS})
endfunction()

# nuvexa_precompile_headers(): called once every target exists.
function(nuvexa_precompile_headers)
  if(NOT NUVEXA_PCH)
    return()
  endif()
  target_precompile_headers(nuvexa_core PRIVATE ${NUVEXA_PCH_CORE})
  target_precompile_headers(nuvexa_gui PRIVATE ${NUVEXA_PCH_GUI})
  # Not the emulator: with its headers (cpp-httplib) taken from a precompiled header, GCC 12 reports
  # a known false -Warray-bounds inside <string> that it keeps quiet about in a system header read
  # as text.
  if(NOT TARGET nuvexa_testpch)
    return()
  endif()
  target_precompile_headers(nuvexa_testcommon PRIVATE ${NUVEXA_PCH_TESTS})
  # Every program of the tests' folder, whichever loop made it.
  get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR}/tests PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    # A helper program the tests start (NUVEXA_NO_TEST_PCH) shares nothing with them: the header's
    # host links the test library, which that program must be built before.
    get_target_property(own ${target} NUVEXA_NO_TEST_PCH)
    if(type STREQUAL "EXECUTABLE" AND NOT target STREQUAL "nuvexa_testpch" AND NOT own)
      target_precompile_headers(${target} REUSE_FROM nuvexa_testpch)
      # A test program's moc output is included by its own source, so AUTOMOC's file is empty:
      # loading the header for it would cost more than the file.
      get_target_property(autogen ${target} AUTOGEN_BUILD_DIR)
      if(NOT autogen)
        get_target_property(autogen ${target} BINARY_DIR)
        set(autogen ${autogen}/${target}_autogen)
      endif()
      set_source_files_properties(${autogen}/mocs_compilation.cpp TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()
