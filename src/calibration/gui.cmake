# The protocol's PDF renderer needs QtGui only, so that zt-cli can link it
# without the widgets.
add_library(zt_report_pdf STATIC
  ${CMAKE_CURRENT_LIST_DIR}/straitreportpdf.h
  ${CMAKE_CURRENT_LIST_DIR}/straitreportpdf.cpp)
target_link_libraries(zt_report_pdf PUBLIC zt_settings zt_calibration Qt6::Gui)
zt_gui_library(zt_gui_calibration
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/namedialog.h
    ${CMAKE_CURRENT_LIST_DIR}/namedialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/straitpacketframe.h
    ${CMAKE_CURRENT_LIST_DIR}/straitpacketframe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/straitworkframe.h
    ${CMAKE_CURRENT_LIST_DIR}/straitworkframe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/exportoptiondlg.h
    ${CMAKE_CURRENT_LIST_DIR}/exportoptiondlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tsectionselect.h
    ${CMAKE_CURRENT_LIST_DIR}/tsectionselect.cpp
    ${CMAKE_CURRENT_LIST_DIR}/straitkoefframe.h
    ${CMAKE_CURRENT_LIST_DIR}/straitkoefframe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/servicegraph.h
    ${CMAKE_CURRENT_LIST_DIR}/servicegraph.cpp
    ${CMAKE_CURRENT_LIST_DIR}/straitreportdlg.h
    ${CMAKE_CURRENT_LIST_DIR}/straitreportdlg.cpp
  DEPS zt_calibration zt_report_pdf zt_gui_pages zt_gui_controls zt_gui_observation zt_util)
