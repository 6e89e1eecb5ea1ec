// placeholder: fighter module, being written
