# "История прибора": the history window over the store of zt_history.
zt_gui_library(zt_gui_history
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/historyform.h ${CMAKE_CURRENT_LIST_DIR}/historyform.cpp
  DEPS zt_gui_controls zt_history)
