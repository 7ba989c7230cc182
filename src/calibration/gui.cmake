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
  DEPS zt_calibration zt_gui_pages zt_gui_controls zt_gui_observation zt_util)
