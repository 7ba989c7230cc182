zt_gui_library(zt_gui_channels
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/txrxwrapper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/comportchanelframe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tcpchanelframe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chanelsetupform.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scanform.cpp
  DEPS zt_gui_controls zt_device zt_channels zt_engine zt_util)
