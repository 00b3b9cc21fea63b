<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi_VN">
<context>
    <name>Nuvexa</name>
    <message><source>Uploading</source><translation>Đang tải lên</translation></message>
    <message><source>The file could not be read.</source><translation>Không thể đọc tệp.</translation></message>
</context>
</TS>
