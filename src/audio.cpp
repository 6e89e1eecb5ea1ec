// placeholder: audio module, being written
