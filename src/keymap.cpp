// placeholder: keymap module, being written
