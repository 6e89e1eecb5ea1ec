// placeholder: timers module, being written
